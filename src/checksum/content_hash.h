// SHA-256 of a file's content, with its size: what the signed manifest holds
// for the list and for every client file. The system's implementation hashes
// (CNG on Windows, OpenSSL natively): both use the processor's SHA
// instructions where it has them.
#pragma once

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace checksum {

using ContentHash = std::array<std::uint8_t, 32>;

// A content's hash and its length in bytes.
struct ContentDigest {
  ContentHash hash{};
  std::uint64_t size = 0;
  friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// Hashes a content that arrives in blocks of any size (init on construction,
// update per block, finish once), so that a file never has to be held whole.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view block) { update(block.data(), block.size()); }
  // The digest of everything fed; the hasher must not be fed after it.
  ContentDigest finish();

 private:
  struct State;  // the platform's hash object
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

// The digest of a content held whole.
ContentDigest digestOf(std::string_view content);

// 64 lower-case hexadecimal digits.
std::string hashHex(const ContentHash& hash);

// The hash from exactly 64 lower-case hexadecimal digits; nothing for any other text.
std::optional<ContentHash> parseHashHex(std::string_view text);

// Makes libsodium ready (sodium_init): chooses the fastest code for the
// processor and opens the random source. Safe from any thread, any number of
// times; raises std::runtime_error when libsodium cannot start.
void initSodium();

}  // namespace checksum
