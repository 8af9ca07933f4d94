#include <gtest/gtest.h>

#include "settings/accepted_version_registry.h"
#include "settings/game_settings.h"
#include "settings/site_trust_key.h"
#include "settings/trusted_key_registry.h"
#include "support/fake_platform.h"

namespace {

trust::PublicKey keyOf(std::uint8_t byte) {
  trust::PublicKey key{};
  key.fill(byte);
  return key;
}

TEST(SiteTrustKey, OneSubkeyPerHostPortAndBuiltInKeyThatNamesNoOtherKey) {
  const trust::PublicKey k = keyOf(0xAB);
  struct Case {
    const char* siteHost;
    const char* name;
  } cases[] = {
      {"127.0.0.1:44405", "127.0.0.1_44405_abababababababab"},
      {"Jogo.Example.COM", "jogo.example.com_80_abababababababab"},
      {"jogo.example.com:080/launcher/", "jogo.example.com_80_abababababababab"},
      {"[::1]:8080", "%5B%3A%3A1%5D_8080_abababababababab"},
      {"..\\Software\\Other:1/", ".._80_abababababababab"},
      {"host%5C:1", "host%255c_1_abababababababab"},
      {"a_b:1", "a%5Fb_1_abababababababab"},
      {"host:1_2", "host_1%5F2_abababababababab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.siteHost);
    EXPECT_EQ(settings::siteTrustKeyName(c.siteHost, k), c.name);
  }
  EXPECT_NE(settings::siteTrustKeyName("127.0.0.1:44405", k), settings::siteTrustKeyName("127.0.0.1:44406", k));
  EXPECT_NE(settings::siteTrustKeyName("127.0.0.1:44405", k),
            settings::siteTrustKeyName("127.0.0.1:44405", keyOf(0xCD)));
  EXPECT_EQ(settings::siteTrustKeyPath("127.0.0.1:44405", k),
            std::string(settings::gameRegistryKey()) + "\\UpdateTrust\\127.0.0.1_44405_abababababababab");
  EXPECT_LE(settings::siteTrustKeyName(std::string(1000, '%'), k).size(), 255u);
}

// The values one release kept in the game's key itself go to the site that
// starts first, once; a later site starts with nothing accepted.
TEST(SiteTrustKey, TodaysValuesAreCarriedOverOnceToTheFirstSite) {
  fakes::Platform platform;
  auto& registry = platform.registry;
  const trust::PublicKey k = keyOf(1);
  settings::RegistryAcceptedVersion(registry).accept(4);
  settings::RegistryAcceptedVersion(registry).acceptFormat(2);
  settings::RegistryTrustedKey(registry).keep({keyOf(9), 3});

  const std::string a = settings::siteTrustKeyName("a.test:80", k);
  const std::string b = settings::siteTrustKeyName("b.test:80", k);
  settings::carryOverTrustState(registry, a);
  settings::carryOverTrustState(registry, b);
  settings::carryOverTrustState(registry, a);

  settings::RegistryAcceptedVersion siteA(registry, settings::siteTrustKeyPath("a.test:80", k));
  settings::RegistryAcceptedVersion siteB(registry, settings::siteTrustKeyPath("b.test:80", k));
  EXPECT_EQ(siteA.highest(), 4u);
  EXPECT_EQ(siteA.highestFormat(), 2u);
  EXPECT_EQ(settings::RegistryTrustedKey(registry, settings::siteTrustKeyPath("a.test:80", k)).kept(),
            (trust::TrustedKey{keyOf(9), 3}));
  EXPECT_EQ(siteB.highest(), 0u);
  EXPECT_EQ(siteB.highestFormat(), 1u);
  EXPECT_FALSE(settings::RegistryTrustedKey(registry, settings::siteTrustKeyPath("b.test:80", k)).kept());

  // A site's own later values are not overwritten by a second carrying over.
  siteA.accept(6);
  settings::carryOverTrustState(registry, a);
  EXPECT_EQ(siteA.highest(), 6u);
  EXPECT_EQ(std::get<std::string>(registry.keys.at(settings::gameRegistryKey()).at("UpdateTrustCarriedTo")), a);
}

TEST(SiteTrustKey, ACarryingOverThatCannotBeKeptThrows) {
  fakes::Platform platform;
  settings::RegistryAcceptedVersion(platform.registry).accept(4);
  platform.registry.failingWrites.insert("UpdateManifestVersion");
  EXPECT_THROW(settings::carryOverTrustState(platform.registry, "a.test_80_0101010101010101"), std::runtime_error);
}

}  // namespace
