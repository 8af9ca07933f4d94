// What the player is told when the site's update is refused because it does
// not match the manifest signed with the launcher's key.
#pragma once

#include <optional>
#include <string>

#include "trust/signed_manifest.h"

namespace launcher {

inline constexpr char kRefusalCaption[] = "Atenção";

// The message for a refused manifest or list; nothing: the site sent no manifest.
std::string refusalMessage(std::optional<trust::ManifestProblem> problem);

}  // namespace launcher
