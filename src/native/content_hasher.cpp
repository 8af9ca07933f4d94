// ContentHasher natively: SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <stdexcept>

#include "checksum/content_hash.h"

namespace checksum {

struct ContentHasher::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not start (OpenSSL)");
  }
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(state_->context, data, size) != 1) throw std::runtime_error("SHA-256 failed (OpenSSL)");
  size_ += size;
}

ContentDigest ContentHasher::finish() {
  ContentDigest digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.hash.data(), &length) != 1 || length != digest.hash.size()) {
    throw std::runtime_error("SHA-256 failed (OpenSSL)");
  }
  digest.size = size_;
  return digest;
}

}  // namespace checksum
