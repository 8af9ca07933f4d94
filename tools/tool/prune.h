// Removing from a site's chunk store what recent publishes no longer name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tool {

struct PruneReport {
  std::size_t keptPublishes = 0;
  std::size_t chunksRemoved = 0;
  std::size_t indicesRemoved = 0;
  std::size_t cataloguesRemoved = 0;  // records of older publishes
  std::uint64_t bytesRemoved = 0;
};

// Keeps every index the last `keep` publishes' catalogues name and every chunk
// those indices name; removes every other index and chunk and the records of
// older publishes. Reads everything it keeps before it removes anything: an
// index it cannot read stops it with ToolError and nothing removed. Holds the
// site folder's lock, so it never runs beside a publish.
PruneReport prune(const std::filesystem::path& siteFolder, std::size_t keep);

}  // namespace tool
