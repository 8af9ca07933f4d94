// Bringing one client file up to date from the site's chunk store: its index
// fetched and checked against what the list (and, when signed, the manifest)
// says of the file, the chunks the old file already holds copied, the update's
// chunk cache used, only the rest fetched, and the new file written beside the
// old one and put in its place once its size, CRC-32 and SHA-256 are right.
// Any failure leaves the client file as it was; the caller then fetches the
// file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "checksum/content_hash.h"
#include "delta/chunk_index.h"
#include "platform/http_client.h"
#include "update/fetch_ahead.h"

namespace delta {

// Files smaller than this are fetched whole: their index and chunk requests
// would cost about as much as the file.
inline constexpr std::uint64_t kDeltaMinimumSize = 1024 * 1024;

// The index catalogue and the chunk store beside the list.
inline constexpr std::string_view kIndexCatalogueName = "Indices.txt";
inline constexpr std::string_view kIndexFolder = "Index/";
inline constexpr std::string_view kChunkFolder = "Chunks/";
// The update's chunk cache inside the client folder, named like the files the
// update writes for itself, which no accepted list entry can name.
inline constexpr std::string_view kChunkCacheFolder = "launcher-chunks.~partial";

struct DeltaSite {
  platform::HttpClient& http;
  std::string listUrl;           // the list folder's address, ending in "/"
  std::filesystem::path cache;   // the update's chunk cache
  std::size_t parallel = update::kDefaultParallelTransfers;
  update::RetryPolicy retry;
};

struct DeltaFile {
  std::filesystem::path target;   // the client file
  std::filesystem::path base;     // the local file whose chunks are copied: the old target, or another
  checksum::ContentHash index{};  // the index's hash, as the catalogue names it
  std::uint64_t size = 0;         // what the list says of the new file
  std::uint32_t crc = 0;
  std::optional<checksum::ContentDigest> signedContent;  // what the signed manifest says of it, when signed
  // A download file an earlier whole-file try left, deleted just before the
  // new file takes its place: ended at any moment, the update leaves no
  // download beside a client file that is already new.
  std::filesystem::path download;
};

struct DeltaOutcome {
  bool ok = false;
  std::string error;               // why the delta path gave up, when it did
  std::uint64_t fetchedBytes = 0;  // index and chunk bodies received
  std::size_t requests = 0;
  std::size_t chunksLocal = 0;     // copied from the old file
  std::size_t chunksCached = 0;    // taken from the cache
  std::size_t chunksFetched = 0;
  // The chunks of the file's index, once it was read: what the cache may
  // hold of the file, to drop once the file is in place.
  std::vector<checksum::ContentHash> chunks;
};

// What the delta updates of a run fetched and reused, summed over files.
struct DeltaTotals {
  std::size_t files = 0;      // put in place from chunks
  std::size_t fallbacks = 0;  // given up and fetched whole
  std::uint64_t fetchedBytes = 0;
  std::size_t requests = 0;
  std::size_t chunksLocal = 0, chunksCached = 0, chunksFetched = 0;

  void add(const DeltaOutcome& outcome) {
    (outcome.ok ? files : fallbacks) += 1;
    fetchedBytes += outcome.fetchedBytes;
    requests += outcome.requests;
    chunksLocal += outcome.chunksLocal;
    chunksCached += outcome.chunksCached;
    chunksFetched += outcome.chunksFetched;
  }
};

// Removes `chunks` from the cache, those it holds.
void dropCachedChunks(const std::filesystem::path& cache, const std::vector<checksum::ContentHash>& chunks);

// Updates `file.target` as the header says. `events` sees the chunk transfer
// (what is fetched); `beforeWaiting` runs whenever the call is about to block.
DeltaOutcome deltaUpdate(const DeltaFile& file, const DeltaSite& site, platform::TransferEvents& events,
                         std::stop_token stop, const std::function<void()>& beforeWaiting = {});

}  // namespace delta
