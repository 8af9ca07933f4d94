// Key rotation chains. The first byte's low bit chooses how the rest is read:
//   even  the rest is a chain's text, as a site could serve it;
//   odd   each 3 bytes of the rest make one statement the harness signs: the
//         replaced key (one of four test keys), the new key and the sequence,
//         so that the chain rules behind the signatures are reached too.
// Whatever chain is read, following it from any of the keys at any sequence
// ends at the signer with a later sequence, or is refused; following on from
// where it ended changes nothing; and a key the chain replaced is never the
// end of a chain that continues from it. The chain is read (its signatures
// checked) once and followed as read; following its text, from the start the
// first byte's other bits pick, gives the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trust/key_rotation.h"
#include "trust/signing_key.h"

namespace {

constexpr std::size_t kKeys = 4;
constexpr std::uint64_t kSequences = 8;
constexpr std::uint64_t kTrustedSequences = 3;
// Sequences stop at 7, so a chain's 8th statement always breaks it: no chain
// of more reads further than one of 8.
constexpr std::size_t kMostStatements = kSequences;

const std::vector<trust::SigningKey>& testKeys() {
  static const std::vector<trust::SigningKey>* keys = [] {
    auto* made = new std::vector<trust::SigningKey>();
    for (char c : std::string("1234")) made->push_back(trust::SigningKey::fromSeedHex(std::string(64, c)));
    return made;
  }();
  return *keys;
}

// Every statement the odd inputs can make, signed once: signing is what cost
// the most per input.
const std::string& signedStatement(std::size_t from, std::size_t to, std::uint64_t sequence) {
  static const std::vector<std::string>* statements = [] {
    const auto& keys = testKeys();
    auto* made = new std::vector<std::string>(kKeys * kKeys * kSequences);
    for (std::size_t f = 0; f < kKeys; ++f) {
      for (std::size_t t = 0; t < kKeys; ++t) {
        for (std::uint64_t q = 1; q < kSequences; ++q) {
          if (f == t) continue;
          (*made)[(f * kKeys + t) * kSequences + q] =
              trust::formatKeyRotation({q, keys[f].publicKey(), keys[t].publicKey()}, keys[f]);
        }
      }
    }
    return made;
  }();
  return (*statements)[(from * kKeys + to) * kSequences + sequence];
}

std::string chainOf(const std::uint8_t* data, std::size_t size) {
  if ((data[0] & 1) == 0) return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string chain;
  std::size_t statements = 0;
  for (std::size_t at = 1; at + 3 <= size && statements < kMostStatements; at += 3) {
    const std::size_t from = data[at] % kKeys, to = data[at + 1] % kKeys;
    const std::uint64_t sequence = data[at + 2] % kSequences;
    if (sequence == 0 || testKeys()[from].publicKey() == testKeys()[to].publicKey()) continue;
    chain += signedStatement(from, to, sequence);
    ++statements;
  }
  return chain;
}

// Following the chain's text from `trusted` gives what following it as read
// gives: the trusted key itself when it signed, whatever the text; a refusal
// when the text could not be read.
void checkTextAgreesWithRead(const trust::TrustedKey& trusted, const std::string& chain, const trust::PublicKey& signer,
                             const std::vector<trust::KeyRotation>* read) {
  std::optional<trust::TrustedKey> fromText, fromRead;
  try {
    fromText = trust::followKeyRotations(trusted, chain, signer);
  } catch (const trust::RotationError&) {
  }
  if (signer == trusted.key) {
    if (fromText != trusted) __builtin_trap();
    return;
  }
  if (read == nullptr) {
    if (fromText) __builtin_trap();
    return;
  }
  try {
    fromRead = trust::followKeyRotations(trusted, *read, signer);
  } catch (const trust::RotationError&) {
  }
  if (fromText != fromRead) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto& keys = testKeys();
  const std::string chain = chainOf(data, size);

  std::vector<trust::KeyRotation> read;
  bool readable = true;
  try {
    read = trust::readKeyRotations(chain);
  } catch (const trust::RotationError&) {
    readable = false;
  }
  const std::size_t pick = (data[0] >> 1) % (kKeys * kTrustedSequences * kKeys);
  checkTextAgreesWithRead({keys[pick % kKeys].publicKey(), pick / kKeys % kTrustedSequences}, chain,
                          keys[pick / (kKeys * kTrustedSequences)].publicKey(), readable ? &read : nullptr);
  if (!readable) return 0;

  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (std::uint64_t sequence = 0; sequence < kTrustedSequences; ++sequence) {
      const trust::TrustedKey trusted{keys[k].publicKey(), sequence};
      for (const auto& signer : keys) {
        try {
          const trust::TrustedKey next = trust::followKeyRotations(trusted, read, signer.publicKey());
          if (next.key != signer.publicKey()) __builtin_trap();
          if (next == trusted) continue;
          if (next.sequence <= trusted.sequence || next.sequence > read.size()) __builtin_trap();
          if (trust::followKeyRotations(next, read, signer.publicKey()) != next) __builtin_trap();
          // The keys the chain replaced up to `next` are never reached again from it.
          for (std::size_t i = 0; i < next.sequence; ++i) {
            try {
              trust::followKeyRotations(next, read, read[i].from);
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
