#include "update/content_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// BLAKE2b with a 32-byte output and no key, as RFC 7693's reference code gives it.
TEST(ContentHash, IsBlake2b256) {
  struct Case {
    std::string content;
    const char* hex;
  } cases[] = {
      {"", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
      {"abc", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
  };
  for (const auto& c : cases) {
    const update::ContentDigest d = update::digestOf(c.content);
    EXPECT_EQ(update::hashHex(d.hash), c.hex) << c.content;
    EXPECT_EQ(d.size, c.content.size());
  }
}

TEST(ContentHash, BlocksOfAnySizeGiveTheHashOfTheWhole) {
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 + i / 251);
  const update::ContentDigest whole = update::digestOf(content);
  for (const std::size_t block : {1u, 127u, 128u, 129u, 65536u, 1000000u}) {
    update::ContentHasher hasher;
    for (std::size_t at = 0; at < content.size(); at += block) {
      hasher.update(std::string_view(content).substr(at, block));
    }
    EXPECT_EQ(hasher.finish(), whole) << block;
  }
  content[123456] ^= 1;
  EXPECT_NE(update::digestOf(content).hash, whole.hash);
}

TEST(ContentHash, ReadsBackOnlyItsOwnHexForm) {
  const std::string good = "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8";
  const auto hash = update::parseHashHex(good);
  ASSERT_TRUE(hash);
  EXPECT_EQ(update::hashHex(*hash), good);
  const std::string bad[] = {
      "",
      good.substr(1),
      good + "0",
      "0E5751C026E543B2E8AB2EB06099DAA1D1E5DF47778F7787FAAB45CDF12FE3A8",
      good.substr(0, 63) + "g",
      good.substr(0, 62) + " 8",
  };
  for (const auto& text : bad) EXPECT_FALSE(update::parseHashHex(text)) << text;
}

}  // namespace
