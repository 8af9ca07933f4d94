#include "trust/signing_key.h"

#include "checksum/content_hash.h"
#include "trust/signed_text.h"

namespace trust {

namespace {

// Exactly 2 * size hexadecimal digits (either case) into `out`; false otherwise.
template <std::size_t N>
bool fromHex(std::string_view hex, std::array<std::uint8_t, N>& out) {
  if (hex.size() != 2 * N) return false;
  std::size_t length = 0;
  const char* end = nullptr;
  return sodium_hex2bin(out.data(), N, hex.data(), hex.size(), nullptr, &length, &end) == 0 && length == N &&
         end == hex.data() + hex.size();
}

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string publicKeyText(const PublicKey& key) { return signed_text::lowerHex(key); }

PublicKey parsePublicKey(std::string_view text) {
  const std::string_view hex = trimmed(text);
  PublicKey key{};
  if (hex.empty()) throw KeyError("the public key is empty");
  if (hex.size() != 2 * key.size()) {
    throw KeyError("a public key has 64 hexadecimal digits; this one has " + std::to_string(hex.size()) +
                   " characters");
  }
  if (!fromHex(hex, key)) throw KeyError("the public key holds a character that is not a hexadecimal digit");
  return key;
}

bool verifySignature(const Signature& signature, std::string_view message, const PublicKey& key) {
  checksum::initSodium();
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

SigningKey SigningKey::generate() {
  checksum::initSodium();
  SigningKey key;
  crypto_sign_keypair(key.public_.data(), key.secret_.data());
  return key;
}

SigningKey SigningKey::fromSeedHex(std::string_view hex) {
  checksum::initSodium();
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  if (!fromHex(hex, seed)) {
    sodium_memzero(seed.data(), seed.size());
    throw KeyError("a signing key's seed is 64 hexadecimal digits");
  }
  SigningKey key;
  crypto_sign_seed_keypair(key.public_.data(), key.secret_.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
  return key;
}

SigningKey::SigningKey(SigningKey&& other) noexcept : secret_(other.secret_), public_(other.public_) {
  sodium_memzero(other.secret_.data(), other.secret_.size());
}

SigningKey::~SigningKey() { sodium_memzero(secret_.data(), secret_.size()); }

std::string SigningKey::seedHex() const {
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  crypto_sign_ed25519_sk_to_seed(seed.data(), secret_.data());
  std::string hex = signed_text::lowerHex(seed);
  sodium_memzero(seed.data(), seed.size());
  return hex;
}

Signature SigningKey::sign(std::string_view message) const {
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_.data());
  return signature;
}

}  // namespace trust
