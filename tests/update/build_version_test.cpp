#include "update/build_version.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using update::BuildVersion;

TEST(BuildVersion, OnlyFourDecimalNumbersOfSixteenBitsAreAVersion) {
  struct Case {
    const char* text;
    std::optional<BuildVersion> expected;
  } cases[] = {
      {"2.0.99.0", BuildVersion{{2, 0, 99, 0}}},
      {"65535.65535.65535.65535", BuildVersion{{65535, 65535, 65535, 65535}}},
      {"0.0.0.0", BuildVersion{}},
      {"2.0.99", std::nullopt},
      {"2.0.99.0.1", std::nullopt},
      {"2.0.65536.0", std::nullopt},
      {"2.0.-1.0", std::nullopt},
      {"+2.0.0.0", std::nullopt},
      {"2..99.0", std::nullopt},
      {"2.0.99.", std::nullopt},
      {" 2.0.99.0", std::nullopt},
      {"2.0.99.0\n", std::nullopt},
      {"2,0,99,0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(update::parseVersionText(c.text), c.expected);
    if (c.expected) {
      EXPECT_EQ(update::versionText(*c.expected), c.text);
    }
  }
}

TEST(BuildVersion, OnlyAKnownHigherVersionIsNewer) {
  const auto v = [](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return std::optional<BuildVersion>(BuildVersion{{a, b, c, d}});
  };
  struct Case {
    const char* what;
    std::optional<BuildVersion> offered, own;
    bool newer;
  } cases[] = {
      {"a later release", v(2, 0, 99, 0), v(2, 0, 0, 0), true},
      {"an earlier release", v(2, 0, 0, 0), v(2, 0, 99, 0), false},
      {"the same version", v(2, 0, 99, 0), v(2, 0, 99, 0), false},
      {"numbers, not text", v(2, 0, 10, 0), v(2, 0, 9, 0), true},
      {"the first number weighs most", v(1, 65535, 65535, 65535), v(2, 0, 0, 0), false},
      {"the last number counts", v(2, 0, 0, 1), v(2, 0, 0, 0), true},
      {"an offered build of no version", std::nullopt, v(2, 0, 0, 0), false},
      {"a running build of no version", v(2, 0, 99, 0), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(update::isNewerBuild(c.offered, c.own), c.newer);
  }
}

}  // namespace
