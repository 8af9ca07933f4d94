#include "delta/packed_index.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "checksum/crc32.h"
#include "delta/chunk_index_fixture.h"

namespace {

using delta::ChunkIndex;

using delta_test::content;
using delta_test::indexOf;

std::string deflated(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 6),
            Z_OK);
  out.resize(size);
  return out;
}

std::string inflated(const std::string& packed) {
  uLongf size = 8u << 20;
  std::string out(size, '\0');
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(PackedIndex, UnpacksToTheTextByteForByte) {
  struct Case {
    std::size_t size;
    delta::ChunkerParams params;
  } cases[] = {
      {0, {}}, {1, {}}, {16384, {}}, {1000000, {}}, {1000000, {4096, 16384, 65536}}, {3000000, {262144, 1048576, 4194304}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const ChunkIndex index = indexOf(content(c.size), c.params);
    const std::string text = delta::formatChunkIndex(index);
    const std::string packed = delta::packChunkIndex(index);
    const auto unpacked = delta::unpackChunkIndex(packed, c.size);
    ASSERT_TRUE(unpacked.text) << unpacked.error;
    EXPECT_EQ(*unpacked.text, text);
    if (index.chunks.size() > 10) {
      EXPECT_LT(packed.size() * 2, text.size()) << "raw digests are half the hex";
    }
  }
}

TEST(PackedIndex, RefusesWhatIsNotAPackedIndexOfTheFile) {
  const std::string file = content(1000000);
  const ChunkIndex index = indexOf(file);
  ASSERT_GT(index.chunks.size(), 4u);
  const std::string good = delta::packChunkIndex(index);
  const std::string raw = inflated(good);
  const std::string magic = "launcher-packed-index 1\n";
  ASSERT_EQ(raw.substr(0, magic.size()), magic);
  // The smallest (16384) is the first varint after the magic: 0x80 0x80 0x01.
  ASSERT_EQ(raw.substr(magic.size(), 3), std::string("\x80\x80\x01", 3));
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  ChunkIndex shortFile = index;  // chunks that reach beyond the file's size
  shortFile.size = index.chunks[2].end;
  ChunkIndex tiny = index;  // more chunks than so short a file can have
  tiny.size = 8192;
  tiny.chunks.assign(4, {0, {}, 0, delta::ChunkCodec::raw});

  struct Case {
    const char* what;
    std::string packed;
    std::uint64_t largest = 1000000;
  } cases[] = {
      {"empty", ""},
      {"the text form", delta::formatChunkIndex(index)},
      {"a truncated zlib stream", good.substr(0, good.size() / 2)},
      {"a zlib stream without its checksum", good.substr(0, good.size() - 2)},
      {"an altered byte", flipped},
      {"bytes after the stream", good + "x"},
      {"another version", deflated("launcher-packed-index 2\n" + raw.substr(magic.size()))},
      {"truncated in the header", deflated(raw.substr(0, magic.size() + 20))},
      {"truncated in a chunk", deflated(raw.substr(0, raw.size() - 10))},
      {"bytes after the last chunk", deflated(raw + '\0')},
      {"a varint beyond 64 bits", deflated(magic + std::string(10, '\xff') + '\x01' + raw.substr(magic.size() + 3))},
      {"a parameter beyond 32 bits", deflated(magic + std::string(5, '\xff') + '\x01' + raw.substr(magic.size() + 3))},
      {"a size beyond the list's", good, 999999},
      {"chunks beyond the file's size", delta::packChunkIndex(shortFile)},
      {"more chunks than the file can have", delta::packChunkIndex(tiny)},
      {"more bytes than an index of the file", deflated(raw + std::string(4u << 20, '\0')), 1000000},
  };
  for (const auto& c : cases) {
    const auto unpacked = delta::unpackChunkIndex(c.packed, c.largest);
    EXPECT_FALSE(unpacked.text) << c.what;
    EXPECT_FALSE(unpacked.error.empty()) << c.what;
  }
}

}  // namespace
