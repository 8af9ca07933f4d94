// The packed chunk index. The first byte chooses how the rest is read:
//   even  the rest is a packed index as a site serves it;
//   odd   the rest is what a packed index inflates to, which the harness
//         deflates, so that the fields behind zlib's checksum are reached.
// Whatever unpacks is within an index's bounds, and when its text reads as an
// index, that index packed again unpacks to the same text.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "delta/chunk_index.h"
#include "delta/packed_index.h"

namespace {

constexpr std::uint64_t kLargest = 16u << 20;

std::string deflated(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 1) != Z_OK) {
    __builtin_trap();
  }
  out.resize(size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string packed = (data[0] & 1) ? deflated(rest) : std::string(rest);

  const delta::IndexUnpack unpacked = delta::unpackChunkIndex(packed, kLargest);
  if (!unpacked.text) {
    if (unpacked.error.empty()) __builtin_trap();
    return 0;
  }
  delta::ChunkerParams smallest;
  smallest.minSize = delta::kSmallestIndexedMinimum;
  if (unpacked.text->size() > delta::indexTextLimit(kLargest, smallest)) __builtin_trap();
  const delta::ChunkIndexParse parsed = delta::parseChunkIndex(*unpacked.text, kLargest);
  if (!parsed.index) return 0;
  const delta::IndexUnpack again = delta::unpackChunkIndex(delta::packChunkIndex(*parsed.index), kLargest);
  if (!again.text || *again.text != *unpacked.text) __builtin_trap();
  return 0;
}
