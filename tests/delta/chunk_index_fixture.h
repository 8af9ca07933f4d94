// Files and their chunk indices for the index tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "checksum/content_hash.h"
#include "checksum/crc32.h"
#include "delta/chunk_index.h"
#include "delta/chunker.h"

namespace delta_test {

// `size` bytes that look random and are the same on every run.
inline std::string content(std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 32);
  }
  return out;
}

// An index as publish makes it: every other chunk stored compressed.
inline delta::ChunkIndex indexOf(const std::string& file, const delta::ChunkerParams& params = {}) {
  delta::ChunkIndex index;
  index.params = params;
  index.size = file.size();
  index.crc = ~checksum::crc32Update(0xFFFFFFFFu, file.data(), file.size());
  index.hash = checksum::digestOf(file).hash;
  std::uint64_t start = 0;
  for (const auto end : delta::chunkCuts(file, params)) {
    const std::uint64_t length = end - start;
    const bool packed = index.chunks.size() % 2 == 1;
    index.chunks.push_back({end, checksum::digestOf(std::string_view(file).substr(start, length)).hash,
                            packed ? length / 2 : length, packed ? delta::ChunkCodec::zstd : delta::ChunkCodec::raw});
    start = end;
  }
  return index;
}

}  // namespace delta_test
