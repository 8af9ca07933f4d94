// Authenticode signing of the Windows programs the operator ships (launcher.exe,
// Setup.exe and its uninstaller), through Debian's osslsigncode. Signed
// programs meet fewer warnings from Windows and keep their publisher's name.
#pragma once

#include <filesystem>
#include <string>

namespace tool {

struct CodeSigning {
  // The code-signing certificate with its private key and chain.
  std::filesystem::path pkcs12;
  // A file whose first line is the PKCS#12 password; never on a command line.
  std::filesystem::path passwordFile;
  // An RFC 3161 time-stamping service; empty: no timestamp.
  std::string timestampUrl;
};

// Signs `file` in place (SHA-256). Throws ToolError with the signer's message;
// the file is then unchanged byte for byte.
void signExecutable(const std::filesystem::path& file, const CodeSigning& signing);

// The command NSIS runs to sign "%1" in place (for !finalize and
// !uninstfinalize): this tool's own sign-exe with the same options, each path
// absolute and in double quotes. It holds no ' and no `, so an NSIS line may
// wrap it in either: !finalize '<command>' = 0. Throws ToolError for a path or
// URL that cannot be quoted so (one with " ' ` $ \ or a line break).
std::string signCommandForNsis(const CodeSigning& signing);

}  // namespace tool
