#include "checksum/hash_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string content(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 31 + i / 7 + static_cast<std::size_t>(seed));
  return s;
}

// Hands `text` over as a file's inflating does: whole blocks, then the last,
// possibly shorter, one through finish().
checksum::ContentDigest throughPipeline(checksum::HashPipeline& pipeline, std::string_view text) {
  const std::size_t block = pipeline.blockSize();
  while (text.size() > block) {
    std::memcpy(pipeline.block(), text.data(), block);
    pipeline.hash(block);
    text.remove_prefix(block);
  }
  if (text.empty()) return pipeline.finish();
  std::memcpy(pipeline.block(), text.data(), text.size());
  return pipeline.finish(text.size());
}

TEST(HashPipeline, GivesTheDigestOfEachContentInTurn) {
  // Blocks of 7 bytes: a content of many more blocks than the pipeline holds
  // makes it wait for blocks to come back, and each content after the first
  // must start afresh.
  checksum::HashPipeline pipeline(7);
  for (const std::size_t size : {0u, 1u, 6u, 7u, 8u, 14u, 15u, 1000u, 0u, 99u}) {
    const std::string text = content(size, static_cast<int>(size));
    EXPECT_EQ(throughPipeline(pipeline, text), checksum::digestOf(text)) << size;
  }
}

TEST(HashPipeline, AContentGivenUpMidwayLeavesNothingForTheNext) {
  checksum::HashPipeline pipeline(64);
  const std::string abandoned = content(1000, 1);
  std::memcpy(pipeline.block(), abandoned.data(), 64);
  pipeline.hash(64);
  std::memcpy(pipeline.block(), abandoned.data() + 64, 64);  // held, never handed over
  pipeline.finish();
  const std::string next = content(300, 2);
  EXPECT_EQ(throughPipeline(pipeline, next), checksum::digestOf(next));
}

}  // namespace
