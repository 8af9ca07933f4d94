// A launcher build's version: the four numbers of the FileVersion in its
// version resource ("2.0.99.0"). A launcher replaces itself only with a build
// of a higher version, so that an older build offered by mistake never
// undoes a newer one.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct BuildVersion {
  std::array<std::uint16_t, 4> parts{};  // most significant first
  auto operator<=>(const BuildVersion&) const = default;
};

// "2.0.99.0".
std::string versionText(const BuildVersion& version);

// The version in `text`: four decimal numbers of 0 to 65535 joined by ".",
// nothing else; nothing when the text is not one.
std::optional<BuildVersion> parseVersionText(std::string_view text);

// True only when both versions are known and `offered` is the higher: a build
// of unknown version is never taken.
bool isNewerBuild(const std::optional<BuildVersion>& offered, const std::optional<BuildVersion>& own);

}  // namespace update
