// The site's chain of key rotation statements (Lista/Chaves.txt), as the
// operator extends it: one statement more for each rotation, signed with the
// key it replaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trust/key_rotation.h"
#include "trust/signing_key.h"

namespace tool {

// `chain` with one more statement handing over from `oldKey` to `newKey`.
// Raises ToolError when the chain cannot be read, when it ends at another key
// than `oldKey`, or when `newKey` is `oldKey` or a key the chain replaced.
std::string extendKeyChain(std::string_view chain, const trust::SigningKey& oldKey, const trust::PublicKey& newKey);

// The key the chain ends at, if it holds a statement. Raises ToolError when
// it cannot be read.
std::optional<trust::PublicKey> lastKeyOfChain(std::string_view chain);

}  // namespace tool
