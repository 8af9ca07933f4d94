#include "checksum/content_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// FIPS 180-4's examples.
TEST(ContentHash, IsSha256) {
  struct Case {
    std::string content;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    const checksum::ContentDigest d = checksum::digestOf(c.content);
    EXPECT_EQ(checksum::hashHex(d.hash), c.hex) << c.content;
    EXPECT_EQ(d.size, c.content.size());
  }
}

TEST(ContentHash, BlocksOfAnySizeGiveTheHashOfTheWhole) {
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 + i / 251);
  const checksum::ContentDigest whole = checksum::digestOf(content);
  for (const std::size_t block : {1u, 127u, 128u, 129u, 65536u, 1000000u}) {
    checksum::ContentHasher hasher;
    for (std::size_t at = 0; at < content.size(); at += block) {
      hasher.update(std::string_view(content).substr(at, block));
    }
    EXPECT_EQ(hasher.finish(), whole) << block;
  }
  content[123456] ^= 1;
  EXPECT_NE(checksum::digestOf(content).hash, whole.hash);
}

TEST(ContentHash, ReadsBackOnlyItsOwnHexForm) {
  const std::string good = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const auto hash = checksum::parseHashHex(good);
  ASSERT_TRUE(hash);
  EXPECT_EQ(checksum::hashHex(*hash), good);
  const std::string bad[] = {
      "",
      good.substr(1),
      good + "0",
      "0E5751C026E543B2E8AB2EB06099DAA1D1E5DF47778F7787FAAB45CDF12FE3A8",
      good.substr(0, 63) + "g",
      good.substr(0, 62) + " 8",
  };
  for (const auto& text : bad) EXPECT_FALSE(checksum::parseHashHex(text)) << text;
}

}  // namespace
