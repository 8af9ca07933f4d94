// The rejected launcher builds kept in the game's registry key: a few, the
// oldest forgotten first, and nothing taken from a value that is not theirs.
#include <gtest/gtest.h>

#include <string>

#include "settings/game_settings.h"
#include "settings/rejected_build_registry.h"
#include "support/fake_platform.h"
#include "text/text.h"

namespace {

checksum::ContentHash build(int n) { return checksum::digestOf("build " + std::to_string(n)).hash; }

TEST(RejectedBuilds, TheLastFewAreKeptTheOldestForgottenFirst) {
  fakes::Platform platform;
  settings::RegistryRejectedBuilds store(platform.registry);
  const int count = static_cast<int>(settings::kRejectedBuildsKept) + 2;
  for (int n = 0; n < count; ++n) store.reject(build(n));
  store.reject(build(count - 1));  // again: kept once, nothing more forgotten
  for (int n = 0; n < count; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(settings::RegistryRejectedBuilds(platform.registry).rejected(build(n)), n >= 2);
  }
}

TEST(RejectedBuilds, AValueThatCannotBeReadRejectsNothingAndIsReplaced) {
  fakes::Platform platform;
  const std::string hex = checksum::hashHex(build(1));
  platform.registry.openKey(settings::gameRegistryKey(), platform::RegistryAccess::All, true)
      ->writeText(settings::kRejectedBuildsValue, hex.substr(0, 63) + " " + text::upperAscii(hex) + " x");
  settings::RegistryRejectedBuilds store(platform.registry);
  EXPECT_FALSE(store.rejected(build(1)));
  store.reject(build(2));
  EXPECT_TRUE(store.rejected(build(2)));
  EXPECT_FALSE(store.rejected(build(1)));
}

}  // namespace
