// The key launcher.exe trusts after following a key rotation, kept as a text
// value in the game's registry key beside the accepted manifest version.
#pragma once

#include "platform/registry.h"
#include "trust/trusted_key_store.h"

namespace settings {

inline constexpr char kTrustedKeyValue[] = "UpdateTrustedKey";

class RegistryTrustedKey : public trust::TrustedKeyStore {
 public:
  explicit RegistryTrustedKey(platform::Registry& registry) : registry_(registry) {}
  std::optional<trust::TrustedKey> kept() override;
  void keep(const trust::TrustedKey& key) override;

 private:
  platform::Registry& registry_;
};

}  // namespace settings
