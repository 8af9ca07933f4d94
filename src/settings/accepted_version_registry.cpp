#include "settings/accepted_version_registry.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "settings/game_settings.h"

namespace settings {

std::string RegistryAcceptedVersion::keyPath() const { return keyPath_.empty() ? gameRegistryKey() : keyPath_; }

std::uint64_t RegistryAcceptedVersion::read(const char* value) {
  const auto key = registry_.openKey(keyPath(), platform::RegistryAccess::Read, false);
  std::string text;
  if (!key || key->readText(value, text) != platform::ValueRead::Ok) return 0;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

void RegistryAcceptedVersion::write(const char* value, std::uint64_t number) {
  const auto key = registry_.openKey(keyPath(), platform::RegistryAccess::All, true);
  if (!key || !key->writeText(value, std::to_string(number))) {
    throw std::runtime_error("Cannot keep the accepted update version in the registry");
  }
}

std::uint64_t RegistryAcceptedVersion::highest() { return read(kAcceptedVersionValue); }

void RegistryAcceptedVersion::accept(std::uint64_t version) {
  if (version > highest()) write(kAcceptedVersionValue, version);
}

unsigned RegistryAcceptedVersion::highestFormat() {
  const std::uint64_t format = read(kAcceptedFormatValue);
  return format > 1 && format < 1000 ? static_cast<unsigned>(format) : 1;
}

void RegistryAcceptedVersion::acceptFormat(unsigned format) {
  if (format > highestFormat()) write(kAcceptedFormatValue, format);
}

}  // namespace settings
