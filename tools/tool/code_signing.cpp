#include "tool/code_signing.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "tool/program_run.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

// A timestamp server that does not answer must not hold the operator forever.
constexpr std::chrono::seconds kSignerTimeout{300};

std::string shown(const fs::path& path) { return quotedUtf8(path.string()); }

void requireFile(const fs::path& path, const std::string& what) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw ToolError(what + " " + shown(path) + " is not a file");
}

// osslsigncode's own complaint about a text or truncated file is vague; this
// names the real problem before anything is written.
void requireWindowsProgram(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ToolError("cannot read " + shown(file) + ": " + systemErrorText(errno));
  char dos[64] = {};
  if (!in.read(dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    throw ToolError(shown(file) + " is not a Windows program (no MZ header)");
  }
  const std::uint32_t peOffset = static_cast<unsigned char>(dos[0x3C]) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(dos[0x3D])) << 8 |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(dos[0x3E])) << 16 |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(dos[0x3F])) << 24;
  char signature[4] = {};
  if (!in.seekg(peOffset) || !in.read(signature, sizeof signature) ||
      std::string(signature, 4) != std::string("PE\0\0", 4)) {
    throw ToolError(shown(file) + " is not a Windows program (no PE header)");
  }
}

// Beside the target, so that the final rename stays on one file system.
fs::path temporaryBeside(const fs::path& file) {
  std::random_device random;
  for (;;) {
    fs::path candidate = file.parent_path() / ("." + file.filename().string() + ".signing-" + std::to_string(random()));
    std::error_code error;
    if (!fs::exists(candidate, error) && !error) return candidate;
  }
}

// osslsigncode's report without its closing "Failed" line, which says nothing
// the exit code does not.
std::string signerMessage(const std::string& output) {
  std::string message;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line != "Failed") message += (message.empty() ? "" : "\n") + line;
    start = end + 1;
  }
  return message;
}

std::string quotedForNsis(const std::string& text) {
  if (text.find_first_of("\"'`$\\\r\n") != std::string::npos) {
    throw ToolError("cannot hand " + quotedUtf8(text) +
                    " to the installer compiler: it holds one of \" ' ` $ \\ or a line break; rename or move it");
  }
  return "\"" + text + "\"";
}

}  // namespace

void signExecutable(const fs::path& file, const CodeSigning& signing) {
  requireFile(file, "the program");
  requireFile(signing.pkcs12, "the certificate (PKCS#12)");
  requireFile(signing.passwordFile, "the password file");
  requireWindowsProgram(file);

  const fs::path signedCopy = temporaryBeside(file);
  std::vector<std::string> argv = {"osslsigncode", "sign",
                                   "-pkcs12",      signing.pkcs12.string(),
                                   "-readpass",    signing.passwordFile.string(),
                                   "-h",           "sha256",
                                   "-in",          file.string(),
                                   "-out",         signedCopy.string()};
  if (!signing.timestampUrl.empty()) {
    argv.push_back("-ts");
    argv.push_back(signing.timestampUrl);
  }
  std::error_code ignored;
  ProgramResult result;
  try {
    result = runProgram(argv, kSignerTimeout);
  } catch (const ToolError& e) {
    throw ToolError(std::string(e.what()) + " (is the osslsigncode package installed?)");
  }
  if (result.exitCode != 0 || !fs::is_regular_file(signedCopy, ignored)) {
    fs::remove(signedCopy, ignored);
    const std::string message = signerMessage(result.output);
    throw ToolError("cannot sign " + shown(file) + ": " + (message.empty() ? "osslsigncode failed" : message));
  }

  std::error_code error;
  // The signed copy keeps the original's mode (an executable bit, say).
  const fs::file_status original = fs::status(file, error);
  if (!error) fs::permissions(signedCopy, original.permissions(), ignored);
  fs::rename(signedCopy, file, error);
  if (error) {
    fs::remove(signedCopy, ignored);
    throw ToolError("cannot replace " + shown(file) + " with its signed copy: " + error.message());
  }
}

std::string signCommandForNsis(const CodeSigning& signing) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw ToolError("cannot find this program's own path: " + error.message());
  std::string command = quotedForNsis(self.string()) + " sign-exe \"%1\"" +
                        " --sign-pkcs12 " + quotedForNsis(fs::absolute(signing.pkcs12).string()) +
                        " --sign-password-file " + quotedForNsis(fs::absolute(signing.passwordFile).string());
  if (!signing.timestampUrl.empty()) command += " --timestamp-url " + quotedForNsis(signing.timestampUrl);
  return command;
}

}  // namespace tool
