// A chunk as the store keeps it (raw, or one zstd frame) turned back into its
// bytes, which are given out only when they are exactly the chunk the index
// names: its length and its SHA-256.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "delta/chunk_index.h"

namespace delta {

// The chunk's bytes, or nothing (with `why`) when `stored` is not the chunk
// of `length` bytes and hash chunk.hash in chunk.codec's form. Never holds
// more than `length` bytes, whatever `stored` claims.
std::optional<std::string> decodeChunk(std::string_view stored, const IndexedChunk& chunk, std::uint64_t length,
                                       std::string& why);

}  // namespace delta
