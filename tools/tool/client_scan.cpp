#include "tool/client_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "tool/path_glob.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"
#include "update/installed_files.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

bool isInside(const fs::path& canonicalRoot, const fs::path& canonicalPath) {
  return std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), canonicalPath.begin(), canonicalPath.end())
             .first == canonicalRoot.end();
}

class Exclusions {
 public:
  explicit Exclusions(const ScanOptions& options) : patterns_{"/" + std::string(update::kInstalledFilesName)} {
    if (!options.includeAll) {
      patterns_.insert(patterns_.end(), std::begin(kDefaultExcludes), std::end(kDefaultExcludes));
    }
    patterns_.insert(patterns_.end(), options.excludes.begin(), options.excludes.end());
  }
  bool excludes(std::string_view relative, bool isFolder) const {
    return std::any_of(patterns_.begin(), patterns_.end(),
                       [&](const std::string& p) { return globExcludes(p, relative, isFolder); });
  }

 private:
  std::vector<std::string> patterns_;
};

}  // namespace

ClientScan scanClientFolder(const fs::path& folder, const ScanOptions& options) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(root)) {
    throw ToolError("the client folder " + quotedUtf8(folder.string()) + " is not a readable folder" +
                    (ec ? ": " + ec.message() : std::string()));
  }
  const Exclusions exclusions(options);
  ClientScan scan;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  fs::path current = root;  // where a failing step was, for the message
  const auto failed = [&] {
    return ToolError("cannot read the client folder at " + quotedUtf8(current.string()) + ": " + ec.message());
  };
  if (ec) throw failed();
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    current = path;
    const std::string relative = path.lexically_relative(root).generic_string();
    const fs::file_status linkStatus = it->symlink_status(ec);
    if (ec) throw failed();

    if (fs::is_directory(linkStatus)) {
      if (exclusions.excludes(relative, true)) {
        scan.leftOut.push_back(relative + "/");
        it.disable_recursion_pending();
      }
      continue;
    }
    if (exclusions.excludes(relative, false)) {
      scan.leftOut.push_back(relative);
      continue;
    }
    if (fs::is_symlink(linkStatus)) {
      const fs::path target = fs::canonical(path, ec);
      if (ec) {
        scan.warnings.push_back("skipped " + quotedUtf8(relative) + ": a link to nothing");
        ec.clear();
        continue;
      }
      if (!isInside(root, target)) {
        scan.warnings.push_back("skipped " + quotedUtf8(relative) + ": a link leading outside the client folder");
        continue;
      }
      if (fs::is_directory(target)) {
        scan.warnings.push_back("skipped " + quotedUtf8(relative) + ": a link to a folder");
        continue;
      }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      throw ToolError("cannot read " + quotedUtf8(path.string()) + ": " + systemErrorText(errno));
    }
    if (!S_ISREG(st.st_mode)) {
      scan.warnings.push_back("skipped " + quotedUtf8(relative) + ": not a regular file");
      continue;
    }
    scan.files.push_back({relative, path, static_cast<std::uint64_t>(st.st_size),
                          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  if (ec) throw failed();
  std::sort(scan.files.begin(), scan.files.end(),
            [](const ClientFile& a, const ClientFile& b) { return a.relative < b.relative; });
  return scan;
}

}  // namespace tool
