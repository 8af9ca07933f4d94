// The chunks a local file already holds: the file cut with an index's chunker
// parameters and each chunk hashed, so that a new version's chunks found here
// are copied instead of fetched.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stop_token>
#include <unordered_map>

#include "checksum/content_hash.h"
#include "delta/chunker.h"

namespace delta {

struct LocalChunk {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct ContentHashKey {
  std::size_t operator()(const checksum::ContentHash& hash) const noexcept {
    std::size_t key;
    std::memcpy(&key, hash.data(), sizeof key);
    return key;
  }
};

using LocalChunks = std::unordered_map<checksum::ContentHash, LocalChunk, ContentHashKey>;

// The chunks of `file` (none when it cannot be read, or when stopped), by
// hash; a content found twice keeps its first place. Reads the file once,
// in large blocks.
LocalChunks chunkLocalFile(const std::filesystem::path& file, const ChunkerParams& params, std::stop_token stop = {});

}  // namespace delta
