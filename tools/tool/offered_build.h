// The launcher build a site offers, as publish remembers it beside the site
// (SiteLayout::launcherBuildState): what later publishes offer again when not
// given a build, and what a newly given build is compared with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "checksum/content_hash.h"
#include "update/build_version.h"

namespace tool {

struct OfferedBuild {
  checksum::ContentDigest digest;
  std::optional<update::BuildVersion> version;  // nothing: it has none, or an older tool kept none
  bool operator==(const OfferedBuild&) const = default;
};

// "<size> <SHA-256>[ <version>]" and a line end.
std::string formatOfferedBuild(const OfferedBuild& build);

// Nothing when the text is not one formatOfferedBuild writes (with or without
// the version, as older tools wrote it).
std::optional<OfferedBuild> parseOfferedBuild(std::string_view text);

// What the operator is told when `offered` may not reach the launchers: it
// has no version, or it is not newer than the build `before` that launchers
// may already run. Nothing when it is fine.
std::optional<std::string> offeredBuildWarning(const OfferedBuild& offered, const std::optional<OfferedBuild>& before);

}  // namespace tool
