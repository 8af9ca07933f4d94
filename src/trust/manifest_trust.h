// Which key a client accepts a manifest under: the one it trusts, or the one
// the site's chain of key rotation statements hands over to from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "trust/key_rotation.h"
#include "trust/signed_manifest.h"

namespace trust {

struct AcceptedManifest {
  Manifest manifest;
  // The key that signed it, with its place in the chain: `trusted` itself
  // unless a rotation was followed.
  TrustedKey key;
};

// verifyManifest under `trusted`; when the manifest names another key, under
// the key the chain of statements `keyChain()` returns (called only then)
// leads to from `trusted`. Raises ManifestError: WrongKey when the chain does
// not lead from `trusted` to the manifest's key, KeyChain when the chain is
// damaged or does not hold together.
AcceptedManifest acceptManifest(std::string_view text, const TrustedKey& trusted, std::chrono::sys_seconds now,
                                std::uint64_t highestAcceptedVersion, const std::function<std::string()>& keyChain);

}  // namespace trust
