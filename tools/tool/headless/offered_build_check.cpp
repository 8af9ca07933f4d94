#include "tool/headless/offered_build_check.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "launcher/site_paths.h"
#include "platform/limited_sink.h"
#include "update/download_file.h"
#include "update/inflate_file.h"

namespace headless {

namespace {

namespace fs = std::filesystem;

struct NoProgress : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
};

// A folder of its own for the download and the inflated build, gone at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (fs::temp_directory_path() / "launcher-tool-build-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category(), name);
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::optional<std::string> offeredBuildProblem(platform::HttpClient& http, const std::string& listBaseUrl,
                                               const checksum::ContentDigest& named) {
  const std::string url = listBaseUrl + launcher::site::kLauncherBuildName;
  const ScratchFolder scratch;
  const fs::path download = scratch.path() / launcher::site::kLauncherBuildName;
  try {
    update::DownloadFile file(download);
    // As launcher.exe: a stream of a build that does not compress is its size and a little more.
    platform::LimitedSink limited(file, static_cast<std::size_t>(named.size + named.size / 100 + 4096), url);
    NoProgress progress;
    http.get(url, limited, progress);
    file.close();
  } catch (const std::exception& e) {
    return "the launcher build the manifest names cannot be fetched: " + std::string(e.what());
  }
  update::InflateOptions options;
  options.flushToDisk = false;
  options.expectedSize = static_cast<std::int64_t>(named.size);
  options.expectedContent = named;
  const update::InflateResult inflated = update::inflateFile(download, scratch.path() / "launcher.exe", options);
  if (inflated.ok()) return std::nullopt;
  return "the launcher build the site offers is not the one its manifest names: " + inflated.error;
}

}  // namespace headless
