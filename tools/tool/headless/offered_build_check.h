// The operator's check of the launcher build a signed site offers: fetched and
// inflated as launcher.exe takes it, and compared with the size and SHA-256
// the accepted manifest names, so that a build launchers would refuse is found
// before they refuse it.
#pragma once

#include <optional>
#include <string>

#include "checksum/content_hash.h"
#include "platform/http_client.h"

namespace headless {

// Nothing when `listBaseUrl`'s launcher build is the build `named`; else why not.
std::optional<std::string> offeredBuildProblem(platform::HttpClient& http, const std::string& listBaseUrl,
                                               const checksum::ContentDigest& named);

}  // namespace headless
