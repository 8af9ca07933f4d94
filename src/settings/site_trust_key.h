// Where launcher.exe keeps the trust state of one site: a subkey of the game's
// registry key per site (the host and port its site file names) and built-in
// key. Players of several sites of one game share the game's key; one site's
// accepted version or followed key rotation must not lock another site out.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry.h"
#include "trust/signing_key.h"

namespace settings {

// The subkey of the game's key that holds one subkey per site.
inline constexpr char kSiteTrustFolder[] = "UpdateTrust";
// In the game's key once its values from before the per-site subkeys were
// carried over to a site's subkey: the name of that subkey.
inline constexpr char kTrustCarriedOverValue[] = "UpdateTrustCarriedTo";

// "<host>_<port>_<the key's first 16 hex digits>": the host in lower case,
// the port 80 when the site names none, everything after the host and port
// left out. Bytes other than letters, digits, "." and "-" are written as
// "%XX", so the name never holds a backslash and never names another key.
std::string siteTrustKeyName(std::string_view siteHost, const trust::PublicKey& builtInKey);

// The site's subkey below the current user's root.
std::string siteTrustKeyPath(std::string_view siteHost, const trust::PublicKey& builtInKey);

// Once per game key: copies the trust values kept in the game's key itself
// (by releases before the per-site subkeys) into `siteKeyName`'s subkey, for
// the site that starts first, and notes that they were carried over. Throws
// std::runtime_error when they cannot be kept.
void carryOverTrustState(platform::Registry& registry, const std::string& siteKeyName);

}  // namespace settings
