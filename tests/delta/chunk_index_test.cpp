#include "delta/chunk_index.h"

#include <gtest/gtest.h>

#include <string>

#include "checksum/crc32.h"
#include "delta/chunk_index_fixture.h"

namespace {

using delta::ChunkIndex;
using delta::parseChunkIndex;

using delta_test::content;
using delta_test::indexOf;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ChunkIndex, ReadsBackWhatItWrites) {
  for (const std::size_t size : {0u, 1u, 16384u, 1000000u}) {
    const ChunkIndex index = indexOf(content(size));
    const std::string text = delta::formatChunkIndex(index);
    const auto parsed = parseChunkIndex(text, size);
    ASSERT_TRUE(parsed.index) << size << ": " << parsed.error;
    EXPECT_EQ(*parsed.index, index);
    EXPECT_LE(text.size(), delta::indexTextLimit(size, index.params));
  }
}

TEST(ChunkIndex, RefusesHostileIndices) {
  const std::string file = content(1000000);
  const ChunkIndex index = indexOf(file);
  ASSERT_GT(index.chunks.size(), 4u);
  const std::string good = delta::formatChunkIndex(index);
  const std::string firstEnd = std::to_string(index.chunks[0].end);
  const std::string firstHash = checksum::hashHex(index.chunks[0].hash);
  const std::string firstLine = firstEnd + ' ' + firstHash + ' ' + std::to_string(index.chunks[0].end) + " raw\n";
  const std::string fileLine = "file 1000000 ";
  ChunkIndex merged = index;  // the first chunks as one, longer than max
  while (merged.chunks.size() > 1 && merged.chunks[0].end <= merged.params.maxSize) {
    merged.chunks.erase(merged.chunks.begin());
  }
  merged.chunks[0].storedSize = merged.chunks[0].end;
  merged.chunks[0].codec = delta::ChunkCodec::raw;
  std::string endless = good.substr(0, good.size() - 4);
  while (endless.size() < 4000000) endless += firstLine;

  struct Case {
    const char* what;
    std::string text;
    std::uint64_t largest = 1000000;
  } cases[] = {
      {"empty", ""},
      {"another version", replaced(good, "index 1", "index 2")},
      {"another algorithm", replaced(good, "gear-fastcdc", "rabin")},
      {"invalid parameters", replaced(good, "avg=65536", "avg=65535")},
      {"truncated before the end line", good.substr(0, good.size() - 4)},
      {"truncated inside a line", good.substr(0, good.size() - 30)},
      {"no final newline", good.substr(0, good.size() - 1)},
      {"text after the end", good + "1 2\n"},
      {"a size beyond the list's", good, 999999},
      {"a size beyond its chunks", replaced(good, fileLine, "file 1000001 ")},
      {"a size short of its chunks", replaced(good, fileLine, "file 999999 ")},
      {"a chunk beyond max", delta::formatChunkIndex(merged)},
      {"a chunk under min", replaced(good, firstEnd + ' ' + firstHash, "100 " + firstHash)},
      {"offsets going back",
       replaced(good, firstEnd + ' ' + firstHash, std::to_string(index.chunks[1].end + 1) + ' ' + firstHash)},
      {"a raw chunk of another size", replaced(good, firstLine, firstEnd + ' ' + firstHash + " 5 raw\n")},
      {"a compressed chunk larger than raw",
       replaced(good, firstLine, firstEnd + ' ' + firstHash + ' ' + firstEnd + " zstd\n")},
      {"an unknown codec", replaced(good, firstLine, firstEnd + ' ' + firstHash + ' ' + firstEnd + " lz4\n")},
      {"an altered hash", replaced(good, firstHash, firstHash.substr(0, 63) + "G")},
      {"a negative offset", replaced(good, firstLine, '-' + firstLine)},
      {"a leading zero", replaced(good, firstLine, '0' + firstLine)},
      {"a lower-case CRC", replaced(good, checksum::crcHex(index.crc), "abcdef01")},
      {"an endless index", endless},
      {"a line without end", good.substr(0, 80) + std::string(10000, '1')},
      {"a size beyond any file", replaced(good, fileLine, "file 18446744073709551615 "), UINT64_MAX},
  };
  for (const auto& c : cases) {
    const auto parsed = parseChunkIndex(c.text, c.largest);
    EXPECT_FALSE(parsed.index) << c.what;
    EXPECT_FALSE(parsed.error.empty()) << c.what;
  }
}

// An index declares only chunk sizes the publisher cuts with: chunks of a
// few bytes would cost a request, a cache file and an index line each, so
// the index's text and its chunk count stay a small part of the file's size.
TEST(ChunkIndex, TakesOnlyThePublishersChunkSizes) {
  const std::string file = content(1000000);
  struct Case {
    const char* what;
    delta::ChunkerParams params;
    bool taken;
  } cases[] = {
      {"the publisher's smallest", {4096, 16384, 65536}, true},
      {"the publisher's largest", {262144, 1048576, 4194304}, true},
      // The chunker cuts there when the largest is the smallest.
      {"chunks of exactly the smallest size", {65536, 65536, 65536}, true},
      {"the chunker's own smallest: 65-byte chunks", {64, 64, 256}, false},
      {"a smallest under 4 KiB", {4095, 16384, 65536}, false},
      {"a largest beyond 4 MiB", {262144, 1048576, 4194305}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChunkIndex index = indexOf(file, c.params);
    const auto parsed = parseChunkIndex(delta::formatChunkIndex(index), file.size());
    EXPECT_EQ(parsed.index.has_value(), c.taken) << parsed.error;
    if (parsed.index) {
      EXPECT_EQ(*parsed.index, index);
    }
  }
  // What a reader fetches before it knows the parameters.
  EXPECT_LT(delta::indexTextLimit(1u << 30, {delta::kSmallestIndexedMinimum, 16384, 65536}), (1u << 30) / 10);
}

TEST(ChunkIndex, StoreNamesSpreadOverFolders) {
  const auto hash = checksum::digestOf("abc").hash;
  EXPECT_EQ(delta::storeName(hash), "ba/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
