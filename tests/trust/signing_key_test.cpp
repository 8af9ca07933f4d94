#include "trust/signing_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC 8032, section 7.1, TEST 1 (the empty message).
constexpr char kSeed[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr char kPublic[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr char kSignature[] =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
    "24655141438e7a100b";

std::string hexOf(const trust::Signature& s) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const auto b : s) {
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

TEST(SigningKey, IsEd25519) {
  const auto key = trust::SigningKey::fromSeedHex(kSeed);
  EXPECT_EQ(trust::publicKeyText(key.publicKey()), kPublic);
  EXPECT_EQ(key.seedHex(), kSeed);
  const trust::Signature signature = key.sign("");
  EXPECT_EQ(hexOf(signature), kSignature);
  EXPECT_TRUE(trust::verifySignature(signature, "", trust::parsePublicKey(kPublic)));
}

TEST(SigningKey, ASignatureHoldsForItsMessageAndKeyOnly) {
  const auto key = trust::SigningKey::generate();
  const auto other = trust::SigningKey::generate();
  EXPECT_NE(key.publicKey(), other.publicKey());
  const trust::Signature signature = key.sign("version 7\n");
  EXPECT_TRUE(trust::verifySignature(signature, "version 7\n", key.publicKey()));
  EXPECT_FALSE(trust::verifySignature(signature, "version 8\n", key.publicKey()));
  EXPECT_FALSE(trust::verifySignature(signature, "version 7\n", other.publicKey()));
  trust::Signature altered = signature;
  altered[10] ^= 0x40;
  EXPECT_FALSE(trust::verifySignature(altered, "version 7\n", key.publicKey()));
  // The same pair again from its seed, as a key file keeps it.
  const auto again = trust::SigningKey::fromSeedHex(key.seedHex());
  EXPECT_EQ(again.publicKey(), key.publicKey());
  EXPECT_TRUE(trust::verifySignature(again.sign("x"), "x", key.publicKey()));
}

TEST(SigningKey, PublicKeyTextReadsOneLineOfHexDigits) {
  const std::string upper = "D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A";
  for (const std::string& text : {std::string(kPublic), upper, "  " + std::string(kPublic) + "\r\n"}) {
    EXPECT_EQ(trust::publicKeyText(trust::parsePublicKey(text)), kPublic) << text;
  }
  struct Case {
    std::string text;
    const char* inMessage;
  } bad[] = {
      {"", "empty"},
      {" \n", "empty"},
      {std::string(kPublic).substr(2), "62 characters"},
      {std::string(kPublic) + "00", "66 characters"},
      {std::string(kPublic).substr(0, 63) + "x", "not a hexadecimal digit"},
      {std::string(kPublic).substr(0, 32) + " " + std::string(kPublic).substr(33), "not a hexadecimal digit"},
  };
  for (const auto& c : bad) {
    try {
      trust::parsePublicKey(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const trust::KeyError& e) {
      EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
    }
  }
  for (const char* seed : {"", "9d61", "zz61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"}) {
    EXPECT_THROW(trust::SigningKey::fromSeedHex(seed), trust::KeyError) << seed;
  }
}

}  // namespace
