// Fetching the chunks a file still lacks into the update's chunk cache, over
// several connections at once. Every chunk is checked (decoded, its SHA-256
// compared with its name) before it is kept, and kept under its name in one
// step, so the cache only ever holds whole, right chunks: an update broken
// off at any moment fetches, the next time, only those it never finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "delta/chunk_index.h"
#include "platform/http_client.h"
#include "update/fetch_ahead.h"

namespace delta {

struct ChunkToFetch {
  IndexedChunk chunk;
  std::uint64_t length = 0;  // of its bytes once decoded
};

struct ChunkFetchTotals {
  std::uint64_t bytes = 0;     // bodies received, every try counted
  std::size_t requests = 0;    // requests made, every try counted
};

// The cache file of a chunk.
std::filesystem::path cachedChunkPath(const std::filesystem::path& cache, const checksum::ContentHash& hash);

// The cached chunk's bytes, when the cache holds it whole and right; a cached
// file that is not is removed.
std::optional<std::string> readCachedChunk(const std::filesystem::path& cache, const IndexedChunk& chunk,
                                           std::uint64_t length);

// Fetches every chunk of `chunks` from `chunkBaseUrl` + storeName(hash) into
// `cache`, at most `parallel` at once, each body capped at its stored size.
// Passing failures are tried again as the policy says. Raises the failure
// that ended a chunk after its last try (platform::HttpError, or
// std::runtime_error for a chunk with the wrong content), or HttpError when
// `stop` is requested; what was kept stays kept. `events` sees one transfer:
// the stored sizes' sum, then the bytes received so far, on the calling
// thread; `beforeWaiting` runs each time the call is about to block.
ChunkFetchTotals fetchChunks(platform::HttpClient& http, const std::string& chunkBaseUrl,
                             const std::vector<ChunkToFetch>& chunks, const std::filesystem::path& cache,
                             std::size_t parallel, update::RetryPolicy retry, platform::TransferEvents& events,
                             std::stop_token stop, const std::function<void()>& beforeWaiting = {});

}  // namespace delta
