#include <gtest/gtest.h>

#include "launcher/scramble.h"
#include "launcher/tflauncher.h"
#include "support/fake_platform.h"

namespace {

using launcher::descramble;
using launcher::scramble;

TEST(Scramble, AddsAndSubtracts100PerByte) {
  struct Case {
    std::string_view plain, scrambled;
  } cases[] = {
      {"abc", "\xC5\xC6\xC7"},
      {"\xFF", "\x63"},
      {"|", "\xE0"},
      {" ", "\x84"},
      {"\x9C", std::string_view("\0", 1)},
      {std::string_view("\0", 1), "\x64"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scramble(c.plain), c.scrambled);
    EXPECT_EQ(descramble(c.scrambled), c.plain);
  }
}

TEST(Scramble, EveryByteValueRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(descramble(scramble(all)), all);
  EXPECT_EQ(scramble(descramble(all)), all);
  const std::string s = scramble(all);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(static_cast<unsigned char>(s[static_cast<std::size_t>(b)]), (b + 100) % 256);
  }
}

TEST(Scramble, ResultSlotIsReplacedByEachCall) {
  fakes::Platform platform;
  const auto launcher = platform.launcher();
  Tflauncher& f = *launcher;
  f.F_CRIPTOGRAFA("abc");
  EXPECT_EQ(f.CryptResult, "\xC5\xC6\xC7");
  f.F_CRIPTOGRAFA(f.CryptResult);  // the input may be the slot itself
  EXPECT_EQ(f.CryptResult, "\x29\x2A\x2B");
  f.F_DESCRIPTOGRAFA("");
  EXPECT_EQ(f.CryptResult, "");
  f.F_DESCRIPTOGRAFA("\x64");
  EXPECT_EQ(f.CryptResult, std::string(1, '\0'));
}

}  // namespace
