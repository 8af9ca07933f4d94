// Where a client keeps the key it trusts once it has followed a key rotation,
// so that a key the operator replaced is never accepted again. Until then
// nothing is kept and the launcher's own key is trusted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trust/key_rotation.h"

namespace trust {

class TrustedKeyStore {
 public:
  virtual ~TrustedKeyStore() = default;
  // Nothing when no rotation was followed yet (or what was kept cannot be read).
  virtual std::optional<TrustedKey> kept() = 0;
  // Throws std::runtime_error when it cannot be kept.
  virtual void keep(const TrustedKey& key) = 0;
};

// How a kept key is written: "<sequence> <public key: 64 lower-case hex digits>".
std::string trustedKeyText(const TrustedKey& key);
// Nothing unless `text` is exactly that (a line end after it is allowed).
std::optional<TrustedKey> parseTrustedKeyText(std::string_view text);

}  // namespace trust
