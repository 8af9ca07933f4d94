#include "delta/packed_index.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace delta {
namespace {

constexpr std::string_view kMagic = "launcher-packed-index 1\n";
// The most a varint of a 64-bit number, a chunk's record and the header take.
constexpr std::uint64_t kVarintBytes = 10;
constexpr std::uint64_t kChunkRecordBytes = 2 * kVarintBytes + 32;
constexpr std::uint64_t kHeaderBytes = kMagic.size() + 6 * kVarintBytes + 8 + 4 + 32;

void putVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the inflated bytes front to back; any read past the end sets `short_`.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return fail();
      const auto byte = static_cast<std::uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      if (shift == 63 && byte > 1) return fail();  // beyond 64 bits
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) return value;
    }
    return fail();
  }
  std::uint64_t littleEndian(std::size_t bytes) {
    if (rest_.size() < bytes) return fail();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<std::uint8_t>(rest_[i])} << (8 * i);
    rest_.remove_prefix(bytes);
    return value;
  }
  checksum::ContentHash hash() {
    checksum::ContentHash h{};
    if (rest_.size() < h.size()) {
      fail();
      return h;
    }
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(rest_[i]);
    rest_.remove_prefix(h.size());
    return h;
  }
  bool take(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  bool truncated() const { return short_; }
  bool atEnd() const { return rest_.empty(); }

 private:
  std::uint64_t fail() {
    short_ = true;
    rest_ = {};
    return 0;
  }
  std::string_view rest_;
  bool short_ = false;
};

struct InflateEnd {
  z_stream& z;
  ~InflateEnd() { inflateEnd(&z); }
};

// The zlib stream's bytes, when it is one whole stream with nothing after it
// that inflates to at most `limit` bytes.
std::optional<std::string> inflateWhole(std::string_view packed, std::uint64_t limit, std::string& error) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    error = "zlib cannot start";
    return std::nullopt;
  }
  const InflateEnd end{stream};
  z_stream* const z = &stream;
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z->avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size(), std::numeric_limits<uInt>::max()));
  std::string out;
  std::array<char, 16384> block;
  for (;;) {
    z->next_out = reinterpret_cast<Bytef*>(block.data());
    z->avail_out = block.size();
    const int status = inflate(z, Z_NO_FLUSH);
    out.append(block.data(), block.size() - z->avail_out);
    if (out.size() > limit) {
      error = "more bytes than the file's index needs";
      return std::nullopt;
    }
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) {
      error = status == Z_BUF_ERROR ? "truncated: the zlib stream does not end" : "not a zlib stream";
      return std::nullopt;
    }
  }
  if (z->avail_in != 0 || packed.size() > std::numeric_limits<uInt>::max()) {
    error = "bytes after the zlib stream";
    return std::nullopt;
  }
  return out;
}

IndexUnpack refused(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

std::string packChunkIndex(const ChunkIndex& index) {
  std::string raw(kMagic);
  raw.reserve(kHeaderBytes + index.chunks.size() * (32 + 6));
  for (const std::uint64_t v : {index.params.minSize, index.params.avgSize, index.params.maxSize,
                                index.params.normalization}) {
    putVarint(raw, v);
  }
  putLittleEndian(raw, index.params.gearSeed, 8);
  putVarint(raw, index.size);
  putLittleEndian(raw, index.crc, 4);
  raw.append(index.hash.begin(), index.hash.end());
  putVarint(raw, index.chunks.size());
  std::uint64_t start = 0;
  for (const IndexedChunk& chunk : index.chunks) {
    putVarint(raw, chunk.end - start);
    putVarint(raw, chunk.codec == ChunkCodec::raw ? 0 : chunk.storedSize);
    raw.append(chunk.hash.begin(), chunk.hash.end());
    start = chunk.end;
  }
  // Only the numbers compress; the digests are what they are.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("cannot pack a chunk index");
  }
  packed.resize(packedSize);
  return packed;
}

IndexUnpack unpackChunkIndex(std::string_view packed, std::uint64_t largestSize) {
  // Every chunk but the last is at least the smallest an index may declare.
  const std::uint64_t mostChunks = std::min<std::uint64_t>(largestSize, std::uint64_t{1} << 48) /
                                       kSmallestIndexedMinimum + 1;
  std::string error;
  const auto raw = inflateWhole(packed, kHeaderBytes + mostChunks * kChunkRecordBytes, error);
  if (!raw) return refused(error);

  Reader in(*raw);
  if (!in.take(kMagic)) return refused("not a packed chunk index of version 1");
  ChunkIndex index;
  std::uint32_t* const params[] = {&index.params.minSize, &index.params.avgSize, &index.params.maxSize,
                                   &index.params.normalization};
  for (std::uint32_t* p : params) {
    const std::uint64_t v = in.varint();
    if (v > std::numeric_limits<std::uint32_t>::max()) return refused("a chunker parameter beyond 32 bits");
    *p = static_cast<std::uint32_t>(v);
  }
  index.params.gearSeed = in.littleEndian(8);
  index.size = in.varint();
  index.crc = static_cast<std::uint32_t>(in.littleEndian(4));
  index.hash = in.hash();
  const std::uint64_t count = in.varint();
  if (in.truncated()) return refused("truncated in the header");
  if (index.size > largestSize) return refused("a file size beyond " + std::to_string(largestSize));
  if (count > index.size / kSmallestIndexedMinimum + 1) return refused("more chunks than the file can have");

  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t length = in.varint();
    const std::uint64_t stored = in.varint();
    const checksum::ContentHash hash = in.hash();
    if (in.truncated()) return refused("truncated at chunk " + std::to_string(i));
    if (length > index.size - start) return refused("chunks beyond the file's size at chunk " + std::to_string(i));
    start += length;
    index.chunks.push_back({start, hash, stored == 0 ? length : stored, stored == 0 ? ChunkCodec::raw : ChunkCodec::zstd});
  }
  if (!in.atEnd()) return refused("bytes after the last chunk");
  return {formatChunkIndex(index), {}};
}

}  // namespace delta
