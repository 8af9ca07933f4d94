// The launcher taking the build of itself that a signed site offers.
#include <system_error>

#include "checksum/file_digest.h"
#include "launcher/site_paths.h"
#include "launcher/tflauncher.h"
#include "platform/file_writer.h"
#include "platform/limited_sink.h"
#include "update/download_file.h"
#include "update/entry_names.h"
#include "update/inflate_file.h"

using platform::Label;

namespace {

// A zlib stream of a build that does not compress: its size and a little more.
std::size_t streamLimit(std::uint64_t size) { return static_cast<std::size_t>(size + size / 100 + 4096); }

std::filesystem::path withSuffix(std::filesystem::path path, std::string_view suffix) {
  // Appends the suffix after the existing extension instead of replacing it.
  path += std::string(suffix);
  return path;
}

}  // namespace

bool Tflauncher::handOverToNewBuild() {
  // Nothing to do without an own build, a manifest naming a launcher build, or once a hand-over
  // has happened.
  if (!ownBuild || !manifest_ || !manifest_->launcher || ownBuild->handedOver()) return false;
  const std::filesystem::path own = ownBuild->file();
  std::string reason;
  try {
    // Equal digests mean the running build is already the offered one.
    if (checksum::fileDigest(own) == *manifest_->launcher) return false;
    // As if none were offered: not fetched, the update goes on.
    if (rejectedBuildStore().rejected(manifest_->launcher->hash)) return false;
    // The version is checked once from the manifest before fetching and again from the fetched
    // file at the next check.
    if (!offeredBuildIsNewer(own)) return false;
    setCaption(Label::wl_totalupdate, "Atualizando o launcher...");
    note(launcher::events::selfUpdate("fetching the offered build"));
    if (const auto successor = fetchNewBuild(own, *manifest_->launcher, reason)) {
      if (!offeredBuildIsNewer(own, &*successor)) {
        note(launcher::events::selfUpdate("the fetched build is not newer; kept this one"));
        platform::removeFile(*successor);
        return false;
      }
      note(launcher::events::selfUpdate("starting the new build"));
      // True only after exitProcess; on false, the reason is set and the failure is reported
      // below.
      if (successorCameUp(*successor, reason)) return true;
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // While closing, true is returned and no failure is noted.
  if (closing_.stop_requested()) return true;  // the window is going: nothing more to do
  note(launcher::events::selfUpdate("the new build was not taken: " + reason));
  if (onListFailed) onListFailed("the launcher's new build was not taken: " + reason);
  setCaption(Label::wsituacao, "Não foi possível atualizar o launcher.");
  return false;
}

bool Tflauncher::successorCameUp(const std::filesystem::path& successor, std::string& reason) {
  // Re-registered at the registerHotkeys call below if the successor does not take over.
  releaseHotkeys();  // the successor registers them itself
  const bool started = ownBuild->startSuccessor(successor);
  if (started && ownBuild->awaitSuccessor()) {
    note(launcher::events::selfUpdate("the new build came up; this one ends"));
    ports_.instance.exitProcess(0);
    return true;
  }
  // The successor file is removed both when it failed to start and when it did not come up.
  platform::removeFile(successor);
  registerHotkeys();
  if (!started) {
    reason = "the new build could not be started";
    return false;
  }
  reason = "the new build did not come up";
  // A player closing the launcher meanwhile says nothing about the build.
  if (!closing_.stop_requested()) rejectedBuildStore().reject(manifest_->launcher->hash);
  return false;
}

std::optional<std::filesystem::path> Tflauncher::fetchNewBuild(const std::filesystem::path& own,
                                                               const checksum::ContentDigest& build,
                                                               std::string& reason) {
  // Named so that no list entry can name them.
  const auto download = withSuffix(own, std::string(".rar") + std::string(update::kPartialFileSuffix));
  const auto successor = withSuffix(own, update::kPartialFileSuffix);
  const std::string url = ListBaseUrl + launcher::site::kLauncherBuildName;
  {
    update::DownloadFile file(download);
    // Caps the download at size + 1% + 4096; for example, 10,000,000 gives 10,104,096 bytes.
    platform::LimitedSink limited(file, streamLimit(build.size), url);
    try {
      updateHttp_.get(url, limited, *this, closing_.get_token());
      // Closing inside the try lets a write failure become the reason.
      file.close();
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  if (reason.empty()) {
    update::InflateOptions options;
    options.expectedSize = static_cast<std::int64_t>(build.size);
    options.expectedContent = build;
    // Inflation checks both the expected size and the content digest.
    const update::InflateResult inflated = update::inflateFile(download, successor, options);
    if (!inflated.ok()) reason = inflated.error;
  }
  // The compressed download is removed in every case; the successor path is returned only when no
  // reason was recorded.
  platform::removeFile(download);
  if (!reason.empty()) return std::nullopt;
  return successor;
}
