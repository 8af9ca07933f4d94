#include "settings/trusted_key_registry.h"

#include <stdexcept>
#include <string>

#include "settings/game_settings.h"

namespace settings {

std::string RegistryTrustedKey::keyPath() const { return keyPath_.empty() ? gameRegistryKey() : keyPath_; }

std::optional<trust::TrustedKey> RegistryTrustedKey::kept() {
  const auto key = registry_.openKey(keyPath(), platform::RegistryAccess::Read, false);
  std::string text;
  if (!key || key->readText(kTrustedKeyValue, text) != platform::ValueRead::Ok) return std::nullopt;
  return trust::parseTrustedKeyText(text);
}

void RegistryTrustedKey::keep(const trust::TrustedKey& trusted) {
  const auto key = registry_.openKey(keyPath(), platform::RegistryAccess::All, true);
  if (!key || !key->writeText(kTrustedKeyValue, trust::trustedKeyText(trusted))) {
    throw std::runtime_error("Cannot keep the trusted update key in the registry");
  }
}

}  // namespace settings
