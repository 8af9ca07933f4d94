#include "tool/installer_builder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>  // mkdtemp
#include <fstream>
#include <sstream>
#include <system_error>  // std::error_code
#include <vector>

#include "text/cp1252.h"
#include "tool/client_names.h"
#include "tool/client_scan.h"
#include "tool/file_output.h"
#include "tool/installer_checks.h"
#include "tool/site_file_writer.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"
#include "update/installed_files.h"
#include "update/pe_file_version.h"

extern char** environ;

namespace tool {

namespace fs = std::filesystem;

namespace {

// A folder of its own under the system's temporary folder, removed with all
// it holds when the object goes away.
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "launcher-installer-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw ToolError("cannot make a work folder: " + systemErrorText(errno));
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// makensis with its output in `log`; its exit code.
int runMakensis(const fs::path& script, const fs::path& log) {
  std::vector<std::string> args = {"makensis", "-V2", "-NOCD", script.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "makensis", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw ToolError("cannot run makensis (NSIS): " + systemErrorText(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ToolError("cannot wait for makensis: " + systemErrorText(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string versionOf(const fs::path& launcher) {
  const auto version = update::readFileVersion(launcher);
  return version ? update::versionText(*version) : "1.0.0.0";
}

}  // namespace

void checkInstallerRequest(const InstallerRequest& request) {
  std::vector<std::string> problems;
  if (const std::string p = installerNameProblem(request.name); !p.empty()) problems.push_back(p);
  // The launcher and its record work in code page 1252.
  if (!text::utf8ToCp1252(request.name))
    problems.push_back("the name holds characters outside code page 1252 (or is not UTF-8)");
  if (!text::utf8ToCp1252(request.publisher))
    problems.push_back("the publisher holds characters outside code page 1252 (or is not UTF-8)");
  if (const std::string p = siteAddressProblem(request.site); !p.empty()) {
    problems.push_back("the site " + quotedUtf8(request.site) + " is not HOST or HOST:PORT: " + p);
  } else {
    for (const std::string& p2 : siteHostProblems(request.site)) problems.push_back(p2);
  }
  if (request.launcher.empty()) {
    problems.push_back("no launcher.exe to pack: name one with --launcher");
  } else if (!fs::is_regular_file(request.launcher)) {
    problems.push_back("the launcher " + quotedUtf8(request.launcher.string()) + " is not a file");
  }
  if (!request.client.empty() && !fs::is_directory(request.client))
    problems.push_back("the client folder " + quotedUtf8(request.client.string()) + " is not a folder");
  if (!request.icon.empty() && !fs::is_regular_file(request.icon))
    problems.push_back("the icon " + quotedUtf8(request.icon.string()) + " is not a file");
  if (request.signing) {
    if (!fs::is_regular_file(request.signing->pkcs12))
      problems.push_back("the certificate " + quotedUtf8(request.signing->pkcs12.string()) + " is not a file");
    if (!fs::is_regular_file(request.signing->passwordFile))
      problems.push_back("the password file " + quotedUtf8(request.signing->passwordFile.string()) + " is not a file");
  }
  if (const std::string folder = request.output.parent_path().string();
      !folder.empty() && !fs::is_directory(request.output.parent_path()))
    problems.push_back("the folder " + quotedUtf8(folder) + " of the installer does not exist");
  if (problems.empty()) return;
  std::string message = "no installer written:";
  for (const std::string& p : problems) message += "\n  " + p;
  throw ToolError(message);
}

InstallerPlan planInstaller(const InstallerRequest& request, const fs::path& work) {
  checkInstallerRequest(request);
  InstallerPlan plan;
  plan.name = request.name;
  plan.publisher = request.publisher.empty() ? request.name : request.publisher;
  plan.gameRegistryKey = request.gameRegistryKey;
  plan.outFile = work / "package.exe";  // makensis warns of names like "setup"
  // makensis reads "${" in a file's path as its own define, even escaped
  // in some places: every file it packs is named from the work folder.
  if (!request.icon.empty()) {
    plan.icon = work / "icon.ico";
    fs::create_symlink(fs::absolute(request.icon), plan.icon);
  }
  plan.version = versionOf(request.launcher);

  plan.launcher = work / "launcher.exe";
  fs::copy_file(request.launcher, plan.launcher);
  if (request.signing) signExecutable(plan.launcher, *request.signing);
  plan.siteFile = work / "protect.dat";
  writeFileAtomically(plan.siteFile, siteFileContent(request.site));
  plan.installedBytes = fs::file_size(plan.launcher) + fs::file_size(plan.siteFile);

  if (!request.client.empty()) {
    const ClientScan scan = scanClientFolder(request.client, ScanOptions{});
    const std::vector<NameRefusal> refusals = refusedNames(scan.files);
    if (!refusals.empty()) {
      std::string message = "no installer written: client files the launcher cannot keep:";
      for (const NameRefusal& r : refusals) message += "\n  " + quotedUtf8(r.relative) + " " + r.reason;
      throw ToolError(message);
    }
    std::vector<std::string> recorded;
    const fs::path sources = work / "client";
    fs::create_directory(sources);
    for (const ClientFile& f : scan.files) {
      std::string listed = *listPathOf(f.relative);
      listed.resize(listed.size() - 4);  // without ".rar": the client file's own name
      recorded.push_back(listed);
      // A folder of its own for each: makensis reads a file's whole folder
      // to find it, which over one folder of thousands takes minutes.
      const fs::path source = sources / std::to_string(plan.clientFiles.size()) / "f";
      fs::create_directory(source.parent_path());
      fs::create_symlink(fs::absolute(f.source), source);
      plan.clientFiles.push_back({text::cp1252ToUtf8(listed), source});
      plan.installedBytes += f.size;
    }
    plan.record = work / update::kInstalledFilesName;
    update::writeInstalledFiles(plan.record, recorded);
  }
  if (request.signing) plan.signCommand = signCommandForNsis(*request.signing);
  return plan;
}

void writeInstaller(const InstallerRequest& request) {
  checkInstallerRequest(request);
  const WorkFolder work;
  const InstallerPlan plan = planInstaller(request, work.path());
  const fs::path script = work.path() / "installer.nsi";
  // The byte-order mark tells makensis the script is UTF-8.
  writeFileAtomically(script, "\xEF\xBB\xBF" + installerScript(plan));
  const fs::path log = work.path() / "makensis.log";
  if (runMakensis(script, log) != 0 || !fs::is_regular_file(plan.outFile))
    throw ToolError("makensis failed:\n" + fileText(log));

  const fs::path partial = temporaryPathFor(request.output);
  try {
    fs::copy_file(plan.outFile, partial, fs::copy_options::overwrite_existing);
    syncFile(partial);
    renameOver(partial, request.output);
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
}

}  // namespace tool
