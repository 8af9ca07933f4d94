#include "delta/chunk_codec.h"

#include <zstd.h>

#include "checksum/content_hash.h"

namespace delta {

std::optional<std::string> decodeChunk(std::string_view stored, const IndexedChunk& chunk, std::uint64_t length,
                                       std::string& why) {
  if (stored.size() != chunk.storedSize) {
    why = "it has " + std::to_string(stored.size()) + " bytes instead of " + std::to_string(chunk.storedSize);
    return std::nullopt;
  }
  std::string bytes;
  if (chunk.codec == ChunkCodec::raw) {
    bytes.assign(stored);
  } else {
    // One whole frame, nothing after it, and exactly `length` bytes out of it:
    // the output buffer is never larger than that.
    if (ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) {
      why = "it is not one zstd frame";
      return std::nullopt;
    }
    bytes.resize(length);
    const std::size_t got = ZSTD_decompress(bytes.data(), bytes.size(), stored.data(), stored.size());
    if (ZSTD_isError(got) || got != length) {
      why = ZSTD_isError(got) ? std::string("zstd: ") + ZSTD_getErrorName(got) : "it inflates to another length";
      return std::nullopt;
    }
  }
  if (bytes.size() != length || checksum::digestOf(bytes).hash != chunk.hash) {
    why = "its content is not the one its name promises";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace delta
