#include "settings/rejected_build_registry.h"

#include <algorithm>
#include <stdexcept>

#include "settings/game_settings.h"

namespace settings {

std::vector<checksum::ContentHash> RegistryRejectedBuilds::kept() {
  std::vector<checksum::ContentHash> builds;
  const auto key = registry_.openKey(gameRegistryKey(), platform::RegistryAccess::Read, false);
  std::string text;
  if (!key || key->readText(kRejectedBuildsValue, text) != platform::ValueRead::Ok) return builds;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (const auto hash = checksum::parseHashHex(std::string_view(text).substr(at, end - at))) builds.push_back(*hash);
    at = end + 1;
  }
  return builds;
}

bool RegistryRejectedBuilds::rejected(const checksum::ContentHash& build) {
  const auto builds = kept();
  return std::find(builds.begin(), builds.end(), build) != builds.end();
}

void RegistryRejectedBuilds::reject(const checksum::ContentHash& build) {
  auto builds = kept();
  if (std::find(builds.begin(), builds.end(), build) != builds.end()) return;
  builds.push_back(build);
  const std::size_t drop = builds.size() > kRejectedBuildsKept ? builds.size() - kRejectedBuildsKept : 0;
  std::string text;
  for (std::size_t i = drop; i < builds.size(); ++i) text += (text.empty() ? "" : " ") + checksum::hashHex(builds[i]);
  const auto key = registry_.openKey(gameRegistryKey(), platform::RegistryAccess::All, true);
  if (!key || !key->writeText(kRejectedBuildsValue, text)) {
    throw std::runtime_error("Cannot keep the rejected launcher build in the registry");
  }
}

}  // namespace settings
