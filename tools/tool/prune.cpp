#include "tool/prune.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "delta/chunk_index.h"
#include "platform/file_text.h"
#include "tool/chunk_store.h"
#include "tool/file_output.h"
#include "tool/publisher.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

// Far more lines than any list carries; a record beyond it is not a catalogue.
constexpr std::size_t kLargestCatalogue = 10'000'000;
constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 40;

std::string readOrFail(const fs::path& path, const char* what) {
  try {
    return platform::readWholeFile(path);
  } catch (const std::exception& e) {
    throw ToolError(std::string("cannot read ") + what + " " + quotedUtf8(path.string()) + "; nothing was removed: " +
                    e.what());
  }
}

// Every regular file under `folder` whose name is not in `keep`.
template <typename Keep>
void removeUnkept(const fs::path& folder, Keep keep, std::size_t& removed, std::uint64_t& bytes) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  std::vector<fs::path> doomed;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && !keep(it->path())) doomed.push_back(it->path());
  }
  if (ec) throw ToolError("cannot look through " + quotedUtf8(folder.string()) + ": " + ec.message());
  for (const fs::path& path : doomed) {
    const auto size = fs::file_size(path, ec);
    if (fs::remove(path, ec)) {
      ++removed;
      bytes += ec ? 0 : size;
    }
  }
}

}  // namespace

PruneReport prune(const fs::path& siteFolder, std::size_t keep) {
  if (keep == 0) throw ToolError("--keep must be at least 1: the current publish is always kept");
  const SiteLayout site(siteFolder);
  const FolderLock lock(siteFolder);
  std::vector<fs::path> records;
  std::error_code ec;
  if (fs::is_directory(site.catalogueHistory, ec)) {
    for (const auto& entry : fs::directory_iterator(site.catalogueHistory)) {
      if (entry.is_regular_file() && entry.path().extension() == ".txt") records.push_back(entry.path());
    }
  }
  if (records.empty()) throw ToolError("no publish of " + quotedUtf8(siteFolder.string()) + " recorded its chunks");
  std::sort(records.begin(), records.end(), std::greater<>());
  const auto keptCount = static_cast<std::ptrdiff_t>(std::min(keep, records.size()));
  const std::vector<fs::path> kept(records.begin(), records.begin() + keptCount);

  // Everything to keep, read whole before anything goes.
  const ChunkStoreFolders store{site.chunkFolder, site.indexFolder, site.storeTemporary};
  std::set<fs::path> keptIndices;
  std::set<std::string> keptChunks;
  std::vector<fs::path> catalogues = kept;
  catalogues.push_back(site.indexCatalogue);  // the one served, whatever the records say
  for (const fs::path& record : catalogues) {
    if (record == site.indexCatalogue && !platform::isRegularFile(record)) continue;
    const auto entries = delta::parseIndexCatalogue(readOrFail(record, "the catalogue"), kLargestCatalogue);
    if (!entries) throw ToolError(quotedUtf8(record.string()) + " is not an index catalogue; nothing was removed");
    for (const auto& entry : *entries) {
      const fs::path path = indexPath(store, entry.index);
      if (!keptIndices.insert(path).second) continue;
      keptIndices.insert(packedIndexPath(store, entry.index));
      const auto parsed = delta::parseChunkIndex(readOrFail(path, "the index"), kLargestFile);
      if (!parsed.index) {
        throw ToolError(quotedUtf8(path.string()) + " is not a chunk index (" + parsed.error +
                        "); nothing was removed");
      }
      for (const auto& chunk : parsed.index->chunks) keptChunks.insert(checksum::hashHex(chunk.hash));
    }
  }

  PruneReport report;
  report.keptPublishes = kept.size();
  removeUnkept(site.indexFolder, [&](const fs::path& p) { return keptIndices.contains(p); }, report.indicesRemoved,
               report.bytesRemoved);
  removeUnkept(site.chunkFolder, [&](const fs::path& p) { return keptChunks.contains(p.filename().string()); },
               report.chunksRemoved, report.bytesRemoved);
  for (std::size_t i = kept.size(); i < records.size(); ++i) {
    if (fs::remove(records[i], ec)) ++report.cataloguesRemoved;
  }
  return report;
}

}  // namespace tool
