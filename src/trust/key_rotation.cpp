#include "trust/key_rotation.h"

#include "trust/signed_text.h"

namespace trust {

namespace {

using signed_text::linesOf;
using signed_text::lowerHex;
using signed_text::parseDecimal;
using signed_text::parseLowerHex;

constexpr std::string_view kSequenceWord = "sequence ";
constexpr std::string_view kFromWord = "from ";
constexpr std::string_view kToWord = "to ";
constexpr std::string_view kSignatureWord = "signature ";
constexpr std::size_t kStatementLines = 5;

std::string body(const KeyRotation& rotation) {
  return std::string(kKeyRotationTag) + "\n" + std::string(kSequenceWord) + std::to_string(rotation.sequence) + "\n" +
         std::string(kFromWord) + lowerHex(rotation.from) + "\n" + std::string(kToWord) + lowerHex(rotation.to) + "\n";
}

[[noreturn]] void malformed(std::size_t statement, const std::string& why) {
  throw RotationError(RotationProblem::Malformed,
                      "key rotation statement " + std::to_string(statement) + " is malformed: " + why);
}

std::optional<PublicKey> keyField(std::string_view line, std::string_view word) {
  if (!line.starts_with(word)) return std::nullopt;
  return parseLowerHex<std::tuple_size_v<PublicKey>>(line.substr(word.size()));
}

}  // namespace

std::string formatKeyRotation(const KeyRotation& rotation, const SigningKey& oldKey) {
  if (rotation.sequence == 0) throw std::invalid_argument("A key rotation's sequence starts at 1.");
  if (oldKey.publicKey() != rotation.from) throw std::invalid_argument("Only the key being replaced signs its rotation.");
  if (rotation.from == rotation.to) throw std::invalid_argument("A key cannot be rotated to itself.");
  const std::string text = body(rotation);
  return text + std::string(kSignatureWord) + lowerHex(oldKey.sign(text)) + "\n";
}

std::vector<KeyRotation> readKeyRotations(std::string_view chain) {
  if (!chain.empty() && !chain.ends_with('\n')) {
    throw RotationError(RotationProblem::Malformed, "the key rotation statements are cut short");
  }
  const std::vector<std::string_view> lines = linesOf(chain);
  if (lines.size() % kStatementLines != 0) {
    throw RotationError(RotationProblem::Malformed, "the key rotation statements are cut short");
  }
  std::vector<KeyRotation> rotations;
  for (std::size_t at = 0; at < lines.size(); at += kStatementLines) {
    const std::size_t n = rotations.size() + 1;
    if (lines[at] != kKeyRotationTag) malformed(n, "its first line is not \"launcher-key-rotation 1\"");
    KeyRotation r;
    const auto sequence =
        lines[at + 1].starts_with(kSequenceWord) ? parseDecimal(lines[at + 1].substr(kSequenceWord.size())) : std::nullopt;
    const auto from = keyField(lines[at + 2], kFromWord);
    const auto to = keyField(lines[at + 3], kToWord);
    const auto signature = lines[at + 4].starts_with(kSignatureWord)
                               ? parseLowerHex<std::tuple_size_v<Signature>>(lines[at + 4].substr(kSignatureWord.size()))
                               : std::nullopt;
    if (!sequence || !from || !to || !signature) malformed(n, "a line is missing or holds no valid value");
    r = {*sequence, *from, *to};
    if (!verifySignature(*signature, body(r), r.from)) {
      throw RotationError(RotationProblem::BadSignature, "key rotation statement " + std::to_string(n) +
                                                             " is not signed by the key it replaces");
    }
    if (r.from == r.to) {
      throw RotationError(RotationProblem::SameKey,
                          "key rotation statement " + std::to_string(n) + " hands a key over to itself");
    }
    if (r.sequence != n) {
      throw RotationError(RotationProblem::Broken, "key rotation statement " + std::to_string(n) + " has the sequence " +
                                                       std::to_string(r.sequence) + " where " + std::to_string(n) +
                                                       " was due: the chain has a gap or goes back");
    }
    if (!rotations.empty() && rotations.back().to != r.from) {
      throw RotationError(RotationProblem::Broken, "key rotation statement " + std::to_string(n) +
                                                       " replaces another key than the one statement " +
                                                       std::to_string(n - 1) + " handed over to");
    }
    for (const KeyRotation& before : rotations) {
      if (before.from == r.to) {
        throw RotationError(RotationProblem::Broken, "key rotation statement " + std::to_string(n) +
                                                         " hands over to a key an earlier statement replaced");
      }
    }
    rotations.push_back(r);
  }
  return rotations;
}

TrustedKey followKeyRotations(const TrustedKey& trusted, std::string_view chain, const PublicKey& signer) {
  if (signer == trusted.key) return trusted;
  return followKeyRotations(trusted, readKeyRotations(chain), signer);
}

TrustedKey followKeyRotations(const TrustedKey& trusted, const std::vector<KeyRotation>& rotations,
                              const PublicKey& signer) {
  if (signer == trusted.key) return trusted;
  // The chain is unbroken and no key comes back in it, so at most one
  // statement hands over from the trusted key; the ones after it follow.
  TrustedKey now = trusted;
  bool following = false;
  for (const KeyRotation& r : rotations) {
    if (!following && (r.sequence <= trusted.sequence || r.from != trusted.key)) continue;
    following = true;
    now = {r.to, r.sequence};
    if (now.key == signer) return now;
  }
  throw RotationError(RotationProblem::Untrusted, "the update manifest is signed by a key (" + lowerHex(signer) +
                                                      ") that no rotation statement hands over to from the key "
                                                      "trusted (" + lowerHex(trusted.key) + ")");
}

}  // namespace trust
