// Hashes a content's blocks on a thread of its own, so that the thread that
// makes them (inflating and writing a file) goes on with the next block
// meanwhile instead of waiting for the hash. One pipeline serves one content
// after another; keeping it spares a thread's start per file.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "checksum/content_hash.h"
#include "platform/sync.h"

namespace checksum {

class HashPipeline {
 public:
  // Blocks in turn: one being filled, the others queued or being hashed.
  static constexpr std::size_t kBlocks = 4;

  explicit HashPipeline(std::size_t blockSize);
  ~HashPipeline();
  HashPipeline(const HashPipeline&) = delete;
  HashPipeline& operator=(const HashPipeline&) = delete;

  std::size_t blockSize() const { return blockSize_; }
  // The block to fill next (the same one until it is handed over); waits
  // while every other block is still queued.
  unsigned char* block();
  // Hands the block over holding `size` bytes, which join the content in the
  // order they were handed over. The block must not be touched after.
  void hash(std::size_t size);
  // Ends the content with the first `lastSize` bytes of the block held, if
  // any, and gives its digest; what is handed over next starts a new content.
  // The last block is hashed on the calling thread once the others are done:
  // it is waited for anyway, and a content of one block then costs no hand-over.
  ContentDigest finish(std::size_t lastSize = 0);

 private:
  void run();

  const std::size_t blockSize_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  platform::Mutex mutex_;
  platform::Condition changed_;
  std::vector<std::size_t> free_;                        // blocks to fill
  std::deque<std::pair<std::size_t, std::size_t>> queued_;  // (block, bytes) to hash
  std::optional<std::size_t> filling_;                   // the block the caller holds
  bool hashing_ = false;
  bool stopping_ = false;
  std::unique_ptr<ContentHasher> hasher_;
  std::thread thread_;
};

}  // namespace checksum
