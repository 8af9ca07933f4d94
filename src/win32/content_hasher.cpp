// ContentHasher on Windows: SHA-256 through the system's CNG (bcrypt).
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "checksum/content_hash.h"

namespace checksum {

namespace {

void check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) {
    throw std::runtime_error(std::string("SHA-256 failed (") + what + ", status " +
                             std::to_string(static_cast<unsigned long>(status)) + ")");
  }
}

// Opened once for the process; hash objects made from it may be used on any thread.
BCRYPT_ALG_HANDLE sha256() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    check(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
    return opened;
  }();
  return algorithm;
}

}  // namespace

struct ContentHasher::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  // The system keeps the hash object's memory.
  check(BCryptCreateHash(sha256(), &state_->hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  size_ += size;
  while (size > 0) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    check(BCryptHashData(state_->hash, bytes, part, 0), "BCryptHashData");
    bytes += part;
    size -= part;
  }
}

ContentDigest ContentHasher::finish() {
  ContentDigest digest;
  check(BCryptFinishHash(state_->hash, digest.hash.data(), static_cast<ULONG>(digest.hash.size()), 0),
        "BCryptFinishHash");
  digest.size = size_;
  return digest;
}

}  // namespace checksum
