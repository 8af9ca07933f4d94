#include "settings/site_trust_key.h"

#include <charconv>
#include <stdexcept>

#include "settings/accepted_version_registry.h"
#include "settings/game_settings.h"
#include "settings/trusted_key_registry.h"
#include "trust/signed_text.h"

namespace settings {

namespace {

// A registry key's name holds at most 255 characters: the host's part leaves
// room for the port and the key.
constexpr std::size_t kHostNameLimit = 200;

std::string escaped(std::string_view text, bool lowerCase) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '.' || byte == '-') {
      out += c;
    } else if (byte >= 'A' && byte <= 'Z') {
      out += lowerCase ? static_cast<char>(byte - 'A' + 'a') : c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// One port however it is written ("080" is 80).
std::string portText(std::string_view port) {
  if (port.empty()) return "80";
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (error == std::errc() && end == port.data() + port.size() && number <= 65535) return std::to_string(number);
  return escaped(port, false);
}

std::string siteTrustKeyPathOf(const std::string& name) {
  return std::string(gameRegistryKey()) + "\\" + kSiteTrustFolder + "\\" + name;
}

}  // namespace

std::string siteTrustKeyName(std::string_view siteHost, const trust::PublicKey& builtInKey) {
  // The host and port only: a path after them is the same site.
  const std::string_view authority = siteHost.substr(0, siteHost.find_first_of("/\\?#"));
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 address holds colons of its own.
  const std::size_t hostEnd = authority.starts_with('[') ? authority.find(']') : 0;
  const std::size_t colon = authority.find(':', hostEnd == std::string_view::npos ? authority.size() : hostEnd);
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  const std::string keyHex = trust::signed_text::lowerHex(builtInKey).substr(0, 16);
  return escaped(host, true).substr(0, kHostNameLimit) + "_" + portText(port) + "_" + keyHex;
}

std::string siteTrustKeyPath(std::string_view siteHost, const trust::PublicKey& builtInKey) {
  return siteTrustKeyPathOf(siteTrustKeyName(siteHost, builtInKey));
}

void carryOverTrustState(platform::Registry& registry, const std::string& siteKeyName) {
  const auto game = registry.openKey(gameRegistryKey(), platform::RegistryAccess::All, false);
  if (!game || game->valueExists(kTrustCarriedOverValue)) return;
  const auto site = registry.openKey(siteTrustKeyPathOf(siteKeyName), platform::RegistryAccess::All, true);
  if (!site) throw std::runtime_error("Cannot keep the site's update trust in the registry");
  for (const char* value : {kAcceptedVersionValue, kAcceptedFormatValue, kTrustedKeyValue}) {
    std::string text;
    if (game->readText(value, text) != platform::ValueRead::Ok || site->valueExists(value)) continue;
    if (!site->writeText(value, text)) throw std::runtime_error("Cannot keep the site's update trust in the registry");
  }
  // Last: a start broken off before it carries the values over again.
  if (!game->writeText(kTrustCarriedOverValue, siteKeyName)) {
    throw std::runtime_error("Cannot keep the site's update trust in the registry");
  }
}

}  // namespace settings
