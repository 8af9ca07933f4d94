#include "tool/offered_build.h"

#include <gtest/gtest.h>

namespace {

using tool::OfferedBuild;
using update::BuildVersion;

const checksum::ContentDigest kDigest = checksum::digestOf("MZ a build");
const std::string kHashHex = checksum::hashHex(kDigest.hash);

TEST(OfferedBuild, ReadsItsOwnLinesAndThoseOfToolsThatKeptNoVersion) {
  struct Case {
    std::string text;
    std::optional<OfferedBuild> expected;
  } cases[] = {
      {"10 " + kHashHex + " 2.0.99.0\n", OfferedBuild{kDigest, BuildVersion{{2, 0, 99, 0}}}},
      {"10 " + kHashHex + "\n", OfferedBuild{kDigest, std::nullopt}},
      {"10 " + kHashHex + " 2.0.99\n", std::nullopt},
      {"10 " + kHashHex + " 2.0.99.0 x\n", std::nullopt},
      {"10 " + kHashHex + " 2.0.99.0", std::nullopt},
      {"10 " + kHashHex.substr(1) + " 2.0.99.0\n", std::nullopt},
      {"1x " + kHashHex + "\n", std::nullopt},
      {" " + kHashHex + "\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tool::parseOfferedBuild(c.text), c.expected);
    if (c.expected) {
      EXPECT_EQ(tool::formatOfferedBuild(*c.expected), c.text);
    }
  }
}

TEST(OfferedBuild, TheOperatorIsWarnedOfABuildNoLauncherTakes) {
  const auto build = [](std::optional<BuildVersion> version, const char* content = "MZ a build") {
    return OfferedBuild{checksum::digestOf(content), version};
  };
  const BuildVersion older{{2, 0, 0, 0}}, newer{{2, 0, 99, 0}};
  struct Case {
    const char* what;
    OfferedBuild offered;
    std::optional<OfferedBuild> before;
    const char* warning;  // a part of it; nothing: no warning
  } cases[] = {
      {"the first build offered", build(newer), std::nullopt, nullptr},
      {"a newer build", build(newer, "MZ next"), build(older), nullptr},
      {"the same build again", build(newer), build(newer), nullptr},
      {"an older build", build(older, "MZ old"), build(newer),
       "older than the one offered before (2.0.0.0, before 2.0.99.0)"},
      {"another build of the same version", build(newer, "MZ rebuilt"), build(newer), "has its version"},
      {"after a build of no version", build(older), build(std::nullopt, "MZ unknown"), nullptr},
      {"a build of no version", build(std::nullopt), std::nullopt, "carries no version resource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto warning = tool::offeredBuildWarning(c.offered, c.before);
    if (!c.warning) {
      EXPECT_EQ(warning, std::nullopt);
    } else {
      ASSERT_TRUE(warning);
      EXPECT_NE(warning->find(c.warning), std::string::npos) << *warning;
    }
  }
}

}  // namespace
