#include "trust/manifest_trust.h"

namespace trust {

AcceptedManifest acceptManifest(std::string_view text, const TrustedKey& trusted, std::chrono::sys_seconds now,
                                std::uint64_t highestAcceptedVersion, const std::function<std::string()>& keyChain) {
  try {
    return {verifyManifest(text, trusted.key, now, highestAcceptedVersion), trusted};
  } catch (const ManifestError& e) {
    if (e.problem() != ManifestProblem::WrongKey) throw;
  }
  // Only a hint of which key to follow the chain to: the manifest is then
  // verified under the key the chain leads to, as under the trusted one.
  const auto signer = claimedManifestKey(text);
  if (!signer) throw ManifestError(ManifestProblem::Malformed, "the update manifest names no key");
  TrustedKey next;
  try {
    next = followKeyRotations(trusted, keyChain(), *signer);
  } catch (const RotationError& e) {
    throw ManifestError(e.problem() == RotationProblem::Untrusted ? ManifestProblem::WrongKey : ManifestProblem::KeyChain,
                        e.what());
  }
  return {verifyManifest(text, next.key, now, highestAcceptedVersion), next};
}

}  // namespace trust
