#include "settings/accepted_version_registry.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "settings/game_settings.h"

namespace settings {

std::uint64_t RegistryAcceptedVersion::highest() {
  const auto key = registry_.openKey(gameRegistryKey(), platform::RegistryAccess::Read, false);
  std::string text;
  if (!key || key->readText(kAcceptedVersionValue, text) != platform::ValueRead::Ok) return 0;
  std::uint64_t version = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
  return error == std::errc() && end == text.data() + text.size() ? version : 0;
}

void RegistryAcceptedVersion::accept(std::uint64_t version) {
  if (version <= highest()) return;
  const auto key = registry_.openKey(gameRegistryKey(), platform::RegistryAccess::All, true);
  if (!key || !key->writeText(kAcceptedVersionValue, std::to_string(version))) {
    throw std::runtime_error("Cannot keep the accepted update version in the registry");
  }
}

}  // namespace settings
