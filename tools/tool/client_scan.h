// Finding the files of a client folder that an update publishes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct ClientFile {
  std::string relative;           // as on disk (UTF-8), "/" between folders
  std::filesystem::path source;   // where to read it
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;       // modification time, nanoseconds since 1970
};

// Left out unless the operator asks for everything: the launcher itself, its
// site file and its downloaded list, in the client folder's root. The
// launcher's record of the files it placed (update/installed_files.h) is left
// out always: no launcher takes it from a list.
inline constexpr std::string_view kDefaultExcludes[] = {"/launcher.exe", "/protect.dat", "/Lista.rar",
                                                         "/launcher.log*", "/launcher-crash-*.dmp"};

struct ScanOptions {
  std::vector<std::string> excludes;  // glob patterns (see path_glob.h)
  bool includeAll = false;            // drop kDefaultExcludes
};

struct ClientScan {
  std::vector<ClientFile> files;       // sorted by relative path
  std::vector<std::string> leftOut;    // relative paths of excluded files and folders
  std::vector<std::string> warnings;   // what was skipped and why
};

// Walks `folder`. Symbolic links to files that stay inside the folder are
// followed (the file is published under the link's name); links to folders,
// links leading outside and dangling links are skipped with a warning, as are
// sockets, pipes and devices. A folder that cannot be read raises ToolError:
// publishing part of a client would remove the rest from the site.
ClientScan scanClientFolder(const std::filesystem::path& folder, const ScanOptions& options);

}  // namespace tool
