#include "settings/trusted_key_registry.h"

#include <stdexcept>
#include <string>

#include "settings/game_settings.h"

namespace settings {

std::optional<update::TrustedKey> RegistryTrustedKey::kept() {
  const auto key = registry_.openKey(gameRegistryKey(), platform::RegistryAccess::Read, false);
  std::string text;
  if (!key || key->readText(kTrustedKeyValue, text) != platform::ValueRead::Ok) return std::nullopt;
  return update::parseTrustedKeyText(text);
}

void RegistryTrustedKey::keep(const update::TrustedKey& trusted) {
  const auto key = registry_.openKey(gameRegistryKey(), platform::RegistryAccess::All, true);
  if (!key || !key->writeText(kTrustedKeyValue, update::trustedKeyText(trusted))) {
    throw std::runtime_error("Cannot keep the trusted update key in the registry");
  }
}

}  // namespace settings
