#include "tool/key_chain.h"

#include "tool/tool_error.h"

namespace tool {

namespace {

std::vector<trust::KeyRotation> readChain(std::string_view chain) {
  try {
    return trust::readKeyRotations(chain);
  } catch (const trust::RotationError& e) {
    throw ToolError(std::string("The site's key chain cannot be used: ") + e.what() + ".");
  }
}

}  // namespace

std::optional<trust::PublicKey> lastKeyOfChain(std::string_view chain) {
  const auto rotations = readChain(chain);
  if (rotations.empty()) return std::nullopt;
  return rotations.back().to;
}

std::string extendKeyChain(std::string_view chain, const trust::SigningKey& oldKey, const trust::PublicKey& newKey) {
  const auto rotations = readChain(chain);
  const trust::PublicKey& old = oldKey.publicKey();
  if (!rotations.empty() && rotations.back().to != old) {
    throw ToolError("The site's keys were last rotated to " + trust::publicKeyText(rotations.back().to) +
                    ", not to the old key given (" + trust::publicKeyText(old) + "): rotate from that key.");
  }
  if (newKey == old) throw ToolError("The new key is the old key.");
  for (const auto& r : rotations) {
    if (r.from == newKey) {
      throw ToolError("The new key " + trust::publicKeyText(newKey) +
                      " was replaced by an earlier rotation; launchers never take it back. Make a new key.");
    }
  }
  const trust::KeyRotation next{rotations.size() + 1, old, newKey};
  return std::string(chain) + trust::formatKeyRotation(next, oldKey);
}

}  // namespace tool
