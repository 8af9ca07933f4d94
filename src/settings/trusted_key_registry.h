// The key launcher.exe trusts after following a key rotation, kept as a text
// value in the game's registry key beside the accepted manifest version.
#pragma once

#include "platform/registry.h"
#include "update/trusted_key_store.h"

namespace settings {

inline constexpr char kTrustedKeyValue[] = "UpdateTrustedKey";

class RegistryTrustedKey : public update::TrustedKeyStore {
 public:
  explicit RegistryTrustedKey(platform::Registry& registry) : registry_(registry) {}
  std::optional<update::TrustedKey> kept() override;
  void keep(const update::TrustedKey& key) override;

 private:
  platform::Registry& registry_;
};

}  // namespace settings
