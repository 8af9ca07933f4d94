// Key rotation: the operator's word, signed with the key being replaced, that
// another key signs the manifests from then on. A launcher that trusts a key
// follows an unbroken chain of such statements from it to the key that signed
// the manifest, and from then on trusts that key instead.
//
// One statement (ASCII, each line ended by LF, one space between fields):
//   launcher-key-rotation 1
//   sequence <decimal: 1 for the first rotation, one more for each next>
//   from <the replaced public key: 64 hex digits>
//   to <the new public key: 64 hex digits>
//   signature <Ed25519 signature by `from` of every byte before this line: 128 hex digits>
// Hex digits are lower-case. The chain is the statements of every rotation in
// their order, one after another, in one text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "trust/signing_key.h"

namespace trust {

inline constexpr std::string_view kKeyRotationTag = "launcher-key-rotation 1";

struct KeyRotation {
  std::uint64_t sequence = 0;
  PublicKey from{};
  PublicKey to{};
};

// The key a launcher trusts, with the sequence of the last rotation that led
// to it (0: the key it was built with).
struct TrustedKey {
  PublicKey key{};
  std::uint64_t sequence = 0;
  bool operator==(const TrustedKey&) const = default;
};

enum class RotationProblem {
  Malformed,     // not statements of this format, or cut short
  BadSignature,  // a statement not signed by the key it replaces
  SameKey,       // a statement that replaces a key by itself
  Broken,        // sequences not counting up by one, a key not handed over by the statement before, a key back again
  Untrusted,     // no statement hands over from the trusted key to the one that signed
};

class RotationError : public std::runtime_error {
 public:
  RotationError(RotationProblem problem, const std::string& message)
      : std::runtime_error(message), problem_(problem) {}
  RotationProblem problem() const { return problem_; }

 private:
  RotationProblem problem_;
};

// The statement, signed with `oldKey`. Raises std::invalid_argument when
// `oldKey` is not the statement's `from`, when it hands a key over to itself,
// or when its sequence is 0.
std::string formatKeyRotation(const KeyRotation& rotation, const SigningKey& oldKey);

// Every statement of a chain, each signature checked, the chain checked to be
// unbroken (sequences 1, 2, 3, ..., each `from` the previous `to`) and never
// to hand over to a key it replaced before. An empty text is an empty chain.
// Raises RotationError.
std::vector<KeyRotation> readKeyRotations(std::string_view chain);

// The key to trust when `signer` signed the manifest: `trusted` itself when
// it signed, else the key the chain hands over to from `trusted`, statement by
// statement, up to `signer`. Only a statement above the trusted sequence is
// followed, so the trusted key never goes back to one replaced before (a
// launcher built with a newer key starts from its sequence 0 at that key's
// statement). Raises RotationError (Untrusted when the chain does not lead
// from `trusted` to `signer`).
TrustedKey followKeyRotations(const TrustedKey& trusted, std::string_view chain, const PublicKey& signer);

// The same over a chain already read by readKeyRotations, whose signatures
// and rules it relies on: following it from several keys checks them once.
TrustedKey followKeyRotations(const TrustedKey& trusted, const std::vector<KeyRotation>& rotations,
                              const PublicKey& signer);

}  // namespace trust
