#include "trust/key_rotation.h"

#include "trust/signed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using trust::KeyRotation;
using trust::RotationError;
using trust::RotationProblem;
using trust::SigningKey;
using trust::TrustedKey;

// Keys A, B, C, D, E from fixed seeds.
const SigningKey& key(char name) {
  static const std::vector<SigningKey>* keys = [] {
    auto* made = new std::vector<SigningKey>();
    for (char c = 'a'; c <= 'e'; ++c) made->push_back(SigningKey::fromSeedHex(std::string(64, c)));
    return made;
  }();
  return (*keys)[static_cast<std::size_t>(name - 'A')];
}

std::string statement(std::uint64_t sequence, char from, char to, std::optional<char> signer = std::nullopt) {
  if (!signer) return trust::formatKeyRotation({sequence, key(from).publicKey(), key(to).publicKey()}, key(from));
  // Signed by another key than the one replaced: written by hand.
  std::string text = trust::formatKeyRotation({sequence, key(*signer).publicKey(), key(to).publicKey()}, key(*signer));
  const std::string claimed = std::string(trust::kKeyRotationTag) + "\nsequence " + std::to_string(sequence) +
                              "\nfrom " + trust::publicKeyText(key(from).publicKey()) + "\nto " +
                              trust::publicKeyText(key(to).publicKey()) + "\n";
  return claimed + text.substr(text.find("signature "));
}

TEST(KeyRotation, AStatementReadsBackAsWritten) {
  const std::string text = statement(1, 'A', 'B');
  EXPECT_TRUE(text.starts_with("launcher-key-rotation 1\nsequence 1\nfrom "));
  const auto read = trust::readKeyRotations(text);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].sequence, 1u);
  EXPECT_EQ(read[0].from, key('A').publicKey());
  EXPECT_EQ(read[0].to, key('B').publicKey());
  EXPECT_TRUE(trust::readKeyRotations("").empty());
  EXPECT_THROW(trust::formatKeyRotation({1, key('A').publicKey(), key('B').publicKey()}, key('B')),
               std::invalid_argument);
  EXPECT_THROW(trust::formatKeyRotation({1, key('A').publicKey(), key('A').publicKey()}, key('A')),
               std::invalid_argument);
  EXPECT_THROW(trust::formatKeyRotation({0, key('A').publicKey(), key('B').publicKey()}, key('A')),
               std::invalid_argument);
}

TEST(KeyRotation, ChainRules) {
  const std::string ab = statement(1, 'A', 'B'), bc = statement(2, 'B', 'C'), cd = statement(3, 'C', 'D');
  std::string altered = ab;
  altered[altered.find("sequence 1")] = 'S';
  std::string flipped = ab;
  flipped[flipped.find("to ") + 5] ^= 1;
  struct Case {
    const char* name;
    TrustedKey trusted;
    std::string chain;
    char signer;
    std::optional<TrustedKey> accepted;  // nothing: refused
    RotationProblem problem = RotationProblem::Untrusted;
  };
  const auto at = [](char k, std::uint64_t sequence) { return TrustedKey{key(k).publicKey(), sequence}; };
  const Case cases[] = {
      {"signed by the trusted key, no chain needed", at('A', 0), "", 'A', at('A', 0)},
      {"signed by the trusted key, chain ignored", at('B', 1), ab + bc, 'B', at('B', 1)},
      {"one rotation", at('A', 0), ab, 'B', at('B', 1)},
      {"a chain of three", at('A', 0), ab + bc + cd, 'D', at('D', 3)},
      {"from the middle of the chain", at('B', 1), ab + bc + cd, 'D', at('D', 3)},
      {"to a key half-way along", at('A', 0), ab + bc + cd, 'B', at('B', 1)},
      {"a launcher built with a later key", at('C', 0), ab + bc + cd, 'D', at('D', 3)},
      {"no chain for another signer", at('A', 0), "", 'B', std::nullopt},
      {"a chain not reaching the signer", at('A', 0), ab, 'C', std::nullopt},
      {"the old key after a rotation", at('B', 1), ab, 'A', std::nullopt},
      {"a gap in the sequence", at('A', 0), ab + statement(3, 'B', 'C'), 'C', std::nullopt, RotationProblem::Broken},
      {"a sequence going back", at('A', 0), ab + statement(1, 'B', 'C'), 'C', std::nullopt, RotationProblem::Broken},
      {"a chain from another key", at('A', 0), ab + statement(2, 'D', 'C'), 'C', std::nullopt,
       RotationProblem::Broken},
      {"a chain handing back to a replaced key", at('B', 1), ab + bc + statement(3, 'C', 'A'), 'A', std::nullopt,
       RotationProblem::Broken},
      {"signed by another key than the replaced one", at('A', 0), statement(1, 'A', 'B', 'E'), 'B', std::nullopt,
       RotationProblem::BadSignature},
      {"an altered statement", at('A', 0), altered, 'B', std::nullopt, RotationProblem::Malformed},
      {"a statement whose new key was changed", at('A', 0), flipped, 'B', std::nullopt, RotationProblem::BadSignature},
      {"a chain cut short", at('A', 0), ab + bc.substr(0, bc.size() - 10), 'C', std::nullopt,
       RotationProblem::Malformed},
      {"a replayed older statement after the trusted one", at('C', 2), ab + bc + ab, 'B', std::nullopt,
       RotationProblem::Broken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Followed as read, a readable chain gives what its text gives.
    std::optional<std::vector<KeyRotation>> read;
    try {
      read = trust::readKeyRotations(c.chain);
    } catch (const RotationError&) {
    }
    const trust::PublicKey& signer = key(c.signer).publicKey();
    if (read && c.accepted) {
      EXPECT_EQ(trust::followKeyRotations(c.trusted, *read, signer), *c.accepted);
    } else if (read) {
      EXPECT_THROW(trust::followKeyRotations(c.trusted, *read, signer), RotationError);
    }
    if (c.accepted) {
      EXPECT_EQ(trust::followKeyRotations(c.trusted, c.chain, key(c.signer).publicKey()), *c.accepted);
      continue;
    }
    try {
      trust::followKeyRotations(c.trusted, c.chain, key(c.signer).publicKey());
      ADD_FAILURE() << "accepted";
    } catch (const RotationError& e) {
      EXPECT_EQ(e.problem(), c.problem) << e.what();
    }
  }
}

// A statement handing a key to itself cannot be written; one made by hand is refused.
TEST(KeyRotation, AStatementForTheSameKeyIsRefused) {
  const std::string body = std::string(trust::kKeyRotationTag) + "\nsequence 1\nfrom " +
                           trust::publicKeyText(key('A').publicKey()) + "\nto " +
                           trust::publicKeyText(key('A').publicKey()) + "\n";
  const std::string text = body + "signature " + trust::signed_text::lowerHex(key('A').sign(body)) + "\n";
  try {
    trust::readKeyRotations(text);
    ADD_FAILURE() << "accepted";
  } catch (const RotationError& e) {
    EXPECT_EQ(e.problem(), RotationProblem::SameKey) << e.what();
  }
}

}  // namespace
