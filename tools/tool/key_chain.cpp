#include "tool/key_chain.h"

#include "tool/tool_error.h"

namespace tool {

namespace {

std::vector<update::KeyRotation> readChain(std::string_view chain) {
  try {
    return update::readKeyRotations(chain);
  } catch (const update::RotationError& e) {
    throw ToolError(std::string("The site's key chain cannot be used: ") + e.what() + ".");
  }
}

}  // namespace

std::optional<update::PublicKey> lastKeyOfChain(std::string_view chain) {
  const auto rotations = readChain(chain);
  if (rotations.empty()) return std::nullopt;
  return rotations.back().to;
}

std::string extendKeyChain(std::string_view chain, const update::SigningKey& oldKey, const update::PublicKey& newKey) {
  const auto rotations = readChain(chain);
  const update::PublicKey& old = oldKey.publicKey();
  if (!rotations.empty() && rotations.back().to != old) {
    throw ToolError("The site's keys were last rotated to " + update::publicKeyText(rotations.back().to) +
                    ", not to the old key given (" + update::publicKeyText(old) + "): rotate from that key.");
  }
  if (newKey == old) throw ToolError("The new key is the old key.");
  for (const auto& r : rotations) {
    if (r.from == newKey) {
      throw ToolError("The new key " + update::publicKeyText(newKey) +
                      " was replaced by an earlier rotation; launchers never take it back. Make a new key.");
    }
  }
  const update::KeyRotation next{rotations.size() + 1, old, newKey};
  return std::string(chain) + update::formatKeyRotation(next, oldKey);
}

}  // namespace tool
