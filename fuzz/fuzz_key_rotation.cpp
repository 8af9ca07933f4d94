// Key rotation chains. The first byte chooses how the rest is read:
//   even  the rest is a chain's text, as a site could serve it;
//   odd   each 3 bytes of the rest make one statement the harness signs: the
//         replaced key (one of four test keys), the new key and the sequence,
//         so that the chain rules behind the signatures are reached too.
// Whatever chain is read, following it from any of the keys at any sequence
// ends at the signer with a later sequence, or is refused; following on from
// where it ended changes nothing; and a key the chain replaced is never the
// end of a chain that continues from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trust/key_rotation.h"
#include "trust/signing_key.h"

namespace {

const std::vector<trust::SigningKey>& testKeys() {
  static const std::vector<trust::SigningKey>* keys = [] {
    auto* made = new std::vector<trust::SigningKey>();
    for (char c : std::string("1234")) made->push_back(trust::SigningKey::fromSeedHex(std::string(64, c)));
    return made;
  }();
  return *keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto& keys = testKeys();
  std::string chain;
  if ((data[0] & 1) == 0) {
    chain.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    for (std::size_t at = 1; at + 3 <= size; at += 3) {
      const auto& from = keys[data[at] % 4];
      const auto& to = keys[data[at + 1] % 4];
      const std::uint64_t sequence = data[at + 2] % 8;
      if (sequence == 0 || from.publicKey() == to.publicKey()) continue;
      chain += trust::formatKeyRotation({sequence, from.publicKey(), to.publicKey()}, from);
    }
  }

  std::vector<trust::KeyRotation> read;
  try {
    read = trust::readKeyRotations(chain);
  } catch (const trust::RotationError&) {
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (std::uint64_t sequence = 0; sequence < 3; ++sequence) {
      const trust::TrustedKey trusted{keys[k].publicKey(), sequence};
      for (const auto& signer : keys) {
        try {
          const trust::TrustedKey next = trust::followKeyRotations(trusted, chain, signer.publicKey());
          if (next.key != signer.publicKey()) __builtin_trap();
          if (next == trusted) continue;
          if (next.sequence <= trusted.sequence || next.sequence > read.size()) __builtin_trap();
          if (trust::followKeyRotations(next, chain, signer.publicKey()) != next) __builtin_trap();
          // The keys the chain replaced up to `next` are never reached again from it.
          for (std::size_t i = 0; i < next.sequence; ++i) {
            try {
              trust::followKeyRotations(next, chain, read[i].from);
              __builtin_trap();
            } catch (const trust::RotationError&) {
            }
          }
        } catch (const trust::RotationError&) {
        }
      }
    }
  }
  return 0;
}
