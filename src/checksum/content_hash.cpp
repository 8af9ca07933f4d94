#include "checksum/content_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace checksum {

void initSodium() {
  // sodium_init is itself thread-safe; the static only spares the later calls.
  static const int result = sodium_init();
  if (result < 0) throw std::runtime_error("the cryptography library libsodium could not start");
}

ContentDigest digestOf(std::string_view content) {
  ContentHasher hasher;
  hasher.update(content);
  return hasher.finish();
}

std::string hashHex(const ContentHash& hash) {
  std::string hex(hash.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
  hex.pop_back();
  return hex;
}

std::optional<ContentHash> parseHashHex(std::string_view text) {
  ContentHash hash{};
  if (text.size() != hash.size() * 2) return std::nullopt;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  std::size_t length = 0;
  if (sodium_hex2bin(hash.data(), hash.size(), text.data(), text.size(), nullptr, &length, nullptr) != 0 ||
      length != hash.size()) {
    return std::nullopt;
  }
  return hash;
}

}  // namespace checksum
