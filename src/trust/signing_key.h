// Ed25519 keys (libsodium) for the signed update manifest: the public key a
// launcher trusts, written as one line, and the operator's signing key.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sodium.h>

namespace trust {

using PublicKey = std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES>;
using Signature = std::array<std::uint8_t, crypto_sign_BYTES>;

// A key text that cannot be read; the message says why.
class KeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The public key as one line: 64 lower-case hexadecimal digits.
std::string publicKeyText(const PublicKey& key);

// The key from its text: 64 hexadecimal digits, letters in either case,
// blanks and line ends around them ignored. Raises KeyError.
PublicKey parsePublicKey(std::string_view text);

// True when `signature` is the signature of `message` by the owner of `key`.
bool verifySignature(const Signature& signature, std::string_view message, const PublicKey& key);

// An Ed25519 key pair. The secret half is wiped from memory when the object
// goes away; copies are refused so that it exists once.
class SigningKey {
 public:
  // A new key pair from the system's random source.
  static SigningKey generate();
  // The key pair of a 32-byte seed given as 64 hexadecimal digits. Raises KeyError.
  static SigningKey fromSeedHex(std::string_view hex);

  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&&) = delete;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey();

  const PublicKey& publicKey() const { return public_; }
  // The seed the whole pair follows from, as 64 lower-case hexadecimal digits:
  // what a key file keeps.
  std::string seedHex() const;
  Signature sign(std::string_view message) const;

 private:
  SigningKey() = default;

  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
  PublicKey public_{};
};

}  // namespace trust
