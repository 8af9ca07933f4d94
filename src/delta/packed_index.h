// The packed form of a chunk index: the same index with raw digests and
// variable-length numbers instead of text, zlib-compressed, about two fifths
// of the text. Sites publish it beside the text form under the text's name
// (Index/ab/<SHA-256 of the text>.packed); a reader unpacks it back into the
// exact text, so the text's SHA-256, which the catalogue names, checks it as
// strongly as the text itself. Inside the zlib stream:
//
//   "launcher-packed-index 1\n"
//   min avg max norm (varints), the Gear seed (8 bytes, little-endian)
//   size (varint), CRC-32 (4 bytes, little-endian), SHA-256 (32 bytes)
//   the chunk count (varint), then for each chunk:
//     its length (varint), its stored size (varint, 0 for raw), its SHA-256 (32 bytes)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "delta/chunk_index.h"

namespace delta {

inline constexpr std::string_view kPackedIndexSuffix = ".packed";

std::string packChunkIndex(const ChunkIndex& index);

struct IndexUnpack {
  std::optional<std::string> text;  // the index's text form, byte for byte
  std::string error;                // why the bytes are not a packed index, when they are not
};

// Unpacks a packed index for a file of at most `largestSize` bytes. It checks
// only the form (and bounds every count, so that neither the inflated bytes
// nor the text grow beyond what such a file's index can be); what the text
// says is left to parseChunkIndex, after its SHA-256 was checked.
IndexUnpack unpackChunkIndex(std::string_view packed, std::uint64_t largestSize);

}  // namespace delta
