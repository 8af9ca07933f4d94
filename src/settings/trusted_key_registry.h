// The key launcher.exe trusts after following a key rotation, kept as a text
// value beside the accepted manifest version.
#pragma once

#include <string>
#include <utility>

#include "platform/registry.h"
#include "trust/trusted_key_store.h"

namespace settings {

inline constexpr char kTrustedKeyValue[] = "UpdateTrustedKey";

class RegistryTrustedKey : public trust::TrustedKeyStore {
 public:
  // `keyPath`: the registry key the values are kept in; empty: the game's key.
  explicit RegistryTrustedKey(platform::Registry& registry, std::string keyPath = {})
      : registry_(registry), keyPath_(std::move(keyPath)) {}
  void keepIn(std::string keyPath) { keyPath_ = std::move(keyPath); }
  std::optional<trust::TrustedKey> kept() override;
  void keep(const trust::TrustedKey& key) override;

 private:
  std::string keyPath() const;
  platform::Registry& registry_;
  std::string keyPath_;
};

}  // namespace settings
