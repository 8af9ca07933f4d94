#include "update/build_version.h"

#include <charconv>

namespace update {

std::string versionText(const BuildVersion& version) {
  std::string text;
  for (const std::uint16_t part : version.parts) {
    if (!text.empty()) text += '.';
    text += std::to_string(part);
  }
  return text;
}

std::optional<BuildVersion> parseVersionText(std::string_view text) {
  BuildVersion version;
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    if (i > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    // Digits only: from_chars would take neither a sign nor a blank, but check
    // the first character anyway so that "" never reads as a number.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version.parts[i]);
    if (ec != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  if (!text.empty()) return std::nullopt;
  return version;
}

bool isNewerBuild(const std::optional<BuildVersion>& offered, const std::optional<BuildVersion>& own) {
  return offered && own && *offered > *own;
}

}  // namespace update
