// What an update trusts: the key the site's signed manifest must carry, and
// where the state that outlives a run is kept.
#pragma once

#include <optional>

#include "trust/accepted_version.h"
#include "trust/rejected_build_store.h"
#include "trust/signing_key.h"
#include "trust/trusted_key_store.h"

namespace trust {

struct TrustSettings {
  // The key the site's signed manifest must carry (a build setting of
  // launcher.exe), or one the site's key rotation statements hand over to
  // from it: the list, every file put in place and the game started must
  // then be the ones it names. None: the list and its CRCs are trusted.
  std::optional<PublicKey> trustedKey;
  // A site that serves no format 2 manifest may be taken with format 1 (which
  // leaves the configuration record unchecked) while no format 2 was accepted
  // yet: a build setting for operators of old sites, off by default.
  bool allowManifestFormat1 = false;
  // Where the highest accepted manifest version is kept; null: the site's
  // subkey of the game's registry key.
  AcceptedVersionStore* acceptedVersions = nullptr;
  // Where the key a followed rotation led to is kept; null: the site's
  // subkey of the game's registry key.
  TrustedKeyStore* trustedKeys = nullptr;
  // Where the launcher builds that did not come up are kept; null: the
  // game's registry key.
  RejectedBuildStore* rejectedBuilds = nullptr;
};

}  // namespace trust
