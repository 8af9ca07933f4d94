#include "launcher/client_folder.h"

#include "launcher/site_paths.h"
#include "platform/file_text.h"

namespace launcher {

std::filesystem::path clientFolderFor(const std::filesystem::path& current,
                                      const std::filesystem::path& programFolder) {
  const auto holdsSiteFile = [](const std::filesystem::path& folder) {
    return platform::isRegularFile(platform::clientPath(folder, site::kSiteFileName));
  };
  if (holdsSiteFile(current) || programFolder.empty() || !holdsSiteFile(programFolder)) return current;
  return programFolder;
}

}  // namespace launcher
