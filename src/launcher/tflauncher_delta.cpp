// The launcher's delta updates: files the site keeps in its chunk store are
// brought up to date by the chunks that changed, and fetched whole when that
// gives up for any reason.
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "delta/chunk_index.h"
#include "delta/delta_update.h"
#include "launcher/tflauncher.h"
#include "platform/file_text.h"
#include "platform/limited_sink.h"
#include "update/disk_space.h"
#include "update/entry_names.h"

namespace {

// Accepts and discards every progress callback, so fetching the catalogue moves nothing on the
// progress display.
struct NoProgress : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
};

}  // namespace

void Tflauncher::planDeltaUpdates() {
  // Both per-file vectors get one slot per queued entry before any early return, so deltaTurn and
  // fetchWholeNow can index them by DownloadIndex - 1 even when delta updates are off or the
  // catalogue fails.
  queuedIndices_.assign(ListUpBaixar.size(), std::nullopt);
  queuedBases_.assign(ListUpBaixar.size(), {});
  if (!deltaUpdates) return;
  // Large files with an old version to start from, and large files the
  // client lacks, which another local file (the same file moved or renamed)
  // may hold.
  std::vector<std::size_t> candidates;
  bool lacking = false;
  for (std::size_t i = 0; i < ListUpBaixar.size(); ++i) {
    // Files below delta::kDeltaMinimumSize or without a CRC are never candidates; deltaTurn
    // dereferences queuedCrcs_ for every file that keeps an index.
    if (queuedSizes_[i] < static_cast<std::int64_t>(delta::kDeltaMinimumSize) || !queuedCrcs_[i]) continue;
    const auto old = platform::clientPath(clientFolder_, update::clientFileName(ListUpBaixar[i]));
    const bool exists = platform::isRegularFile(old);
    if (exists) queuedBases_[i] = old;
    // Records whether any candidate lacks its own file, so the folder walk runs only in that case.
    lacking = lacking || !exists;
    candidates.push_back(i);
  }
  if (candidates.empty()) return;
  // A site without a catalogue, or with one that cannot be read, updates
  // every file whole, as before.
  const std::string url = ListBaseUrl + std::string(delta::kIndexCatalogueName);
  // The reply is capped at (entries + 1) × (line limit + 1) bytes; with 3 entries and a line limit
  // of 200, that is 4 × 201 = 804.
  platform::LimitedText reply((ListBox1.size() + 1) * (delta::kCatalogueLineLimit + 1), url);
  NoProgress quiet;
  try {
    // Uses the closing token, so closing the window ends the fetch. Only HttpError is caught here
    // and leaves every index empty; other exceptions leave this method.
    updateHttp_.get(url, reply, quiet, closing_.get_token());
  } catch (const platform::HttpError&) {
    return;
  }
  const auto catalogue = delta::parseIndexCatalogue(reply.text(), ListBox1.size());
  // A catalogue that does not parse leaves every index empty, so every file is fetched whole.
  if (!catalogue) return;
  // The string_view keys point into the catalogue's entries, which live until this method returns.
  std::unordered_map<std::string_view, checksum::ContentHash> indices;
  for (const delta::CatalogueEntry& entry : *catalogue) indices.emplace(entry.path, entry.index);
  for (const std::size_t i : candidates) {
    // Only candidates receive an index; a candidate the catalogue does not name keeps nullopt.
    if (const auto found = indices.find(ListUpBaixar[i]); found != indices.end()) queuedIndices_[i] = found->second;
  }
  // Runs after the indices are set, because the walk looks only for files that have an index but
  // no base.
  if (lacking) seedFromLocalFiles();
  for (std::size_t i = 0; i < queuedIndices_.size(); ++i) {
    // A file that still has no base (no old copy and no local file of its size) loses its index
    // and is fetched whole.
    if (queuedBases_[i].empty()) queuedIndices_[i].reset();
  }
}

void Tflauncher::seedFromLocalFiles() {
  // By size: a file moved or renamed keeps it. One walk of the client folder,
  // names and sizes only; a candidate is read only when its file's turn comes.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> wanted;
  for (std::size_t i = 0; i < queuedIndices_.size(); ++i) {
    // Groups the wanted files by expected size; files sharing a size all receive whichever match
    // is found.
    if (queuedIndices_[i] && queuedBases_[i].empty()) wanted[static_cast<std::uint64_t>(queuedSizes_[i])].push_back(i);
  }
  if (wanted.empty()) return;
  // The chunk cache is excluded, so cached chunks never serve as a base.
  const auto cache = platform::clientPath(clientFolder_, delta::kChunkCacheFolder);
  std::error_code ec;
  std::filesystem::recursive_directory_iterator walk(
      clientFolder_, std::filesystem::directory_options::skip_permission_denied, ec);
  // The walk stops at the first iteration error, at the end of the tree, after kSeedWalkLimit
  // entries, or once every size is matched.
  for (std::size_t seen = 0; !ec && walk != std::filesystem::recursive_directory_iterator() &&
                             seen < kSeedWalkLimit && !wanted.empty();
       walk.increment(ec), ++seen) {
    const std::filesystem::directory_entry& entry = *walk;
    if (entry.path() == cache) {
      walk.disable_recursion_pending();
      continue;
    }
    std::error_code fileError;
    // An error reading the type or size skips only that entry.
    if (!entry.is_regular_file(fileError)) continue;
    const auto found = wanted.find(entry.file_size(fileError));
    if (fileError || found == wanted.end()) continue;
    for (const std::size_t i : found->second) queuedBases_[i] = entry.path();
    // The first file found with a size wins; erasing the size keeps later files of that size from
    // replacing it.
    wanted.erase(found);
  }
}

bool Tflauncher::deltaTurn(std::stop_token stop, std::vector<checksum::ContentHash>& chunks) {
  // DownloadIndex counts from 1. Precondition: queuedIndices_[at] and queuedCrcs_[at] hold values,
  // because both are dereferenced below.
  const auto at = static_cast<std::size_t>(DownloadIndex - 1);
  const std::string head = ListUpBaixar.front();
  const std::string target = update::clientFileName(head);
  delta::DeltaOutcome outcome;
  try {
    const delta::DeltaFile file{platform::clientPath(clientFolder_, target), queuedBases_[at], *queuedIndices_[at],
                                 static_cast<std::uint64_t>(queuedSizes_[at]), *queuedCrcs_[at],
                                 signedContentOf(target),
                                 platform::clientPath(clientFolder_, update::downloadFileName(head))};
    const delta::DeltaSite site{updateHttp_, ListBaseUrl,
                                 platform::clientPath(clientFolder_, delta::kChunkCacheFolder), parallelTransfers,
                                 loggedRetries()};
    outcome = delta::deltaUpdate(file, site, *this, stop, [this] { flushUi(); });
  } catch (const std::exception& e) {
    // Any exception while building or running the delta becomes an outcome error, so the caller
    // falls back to a whole fetch.
    outcome.error = e.what();
  }
  {
    // deltaTotals() reads deltaTotals_ under the same mutex.
    std::lock_guard lock(deltaMutex_);
    deltaTotals_.add(outcome);
  }
  if (outcome.ok) {
    // A base other than the target's own path was found by the seed walk.
    const bool seeded = queuedBases_[at] != platform::clientPath(clientFolder_, target);
    turnOutcome_.way = seeded ? launcher::events::FileWay::seeded : launcher::events::FileWay::chunks;
    turnOutcome_.bytes = outcome.fetchedBytes;
  } else if (!stop.stop_requested()) {
    note(launcher::events::fallback(target, outcome.error));
    if (onDeltaFallback) onDeltaFallback(head, outcome.error);
  }
  // The chunks go to the caller whether the turn succeeded or not.
  chunks = std::move(outcome.chunks);
  return outcome.ok;
}

void Tflauncher::fetchWholeNow(std::stop_token stop) {
  const std::string head = ListUpBaixar.front();
  const auto at = static_cast<std::size_t>(DownloadIndex - 1);
  // One job with one transfer, capped by downloadCap of the expected size; only job 0 is awaited.
  update::FetchAhead whole(updateHttp_,
                           {{ListBaseUrl + update::updateUrlPath(head),
                             platform::clientPath(clientFolder_, update::downloadFileName(head)), false, std::nullopt,
                             update::downloadCap(queuedSizes_[at])}},
                           1, loggedRetries(), closing_.get_token());
  whole.await(0, *this, stop, [this] { flushUi(); });
}

void Tflauncher::dropChunkCache() {
  std::error_code ignored;
  // Errors are ignored, so a cache that does not exist is not a failure.
  std::filesystem::remove_all(platform::clientPath(clientFolder_, delta::kChunkCacheFolder), ignored);
}

delta::DeltaTotals Tflauncher::deltaTotals() const {
  std::lock_guard lock(deltaMutex_);
  // Returns a copy taken under the lock.
  return deltaTotals_;
}
