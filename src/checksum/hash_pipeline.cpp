#include "checksum/hash_pipeline.h"

namespace checksum {

HashPipeline::HashPipeline(std::size_t blockSize)
    : blockSize_(blockSize), hasher_(std::make_unique<ContentHasher>()) {
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(blockSize_));
    free_.push_back(i);
  }
  thread_ = std::thread([this] { run(); });
}

HashPipeline::~HashPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notifyAll();
  thread_.join();
}

unsigned char* HashPipeline::block() {
  std::unique_lock lock(mutex_);
  if (!filling_) {
    changed_.wait(lock, [this] { return !free_.empty(); });
    filling_ = free_.back();
    free_.pop_back();
  }
  return blocks_[*filling_].get();
}

void HashPipeline::hash(std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    if (!filling_) return;
    queued_.emplace_back(*filling_, size);
    filling_.reset();
  }
  changed_.notifyAll();
}

ContentDigest HashPipeline::finish(std::size_t lastSize) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.empty() && !hashing_; });
  if (filling_ && lastSize > 0) hasher_->update(blocks_[*filling_].get(), lastSize);
  const ContentDigest digest = hasher_->finish();
  hasher_ = std::make_unique<ContentHasher>();
  return digest;
}

void HashPipeline::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping, with nothing left to hash
    const auto [index, size] = queued_.front();
    queued_.pop_front();
    hashing_ = true;
    ContentHasher& hasher = *hasher_;  // replaced only by finish(), which waits for this block
    lock.unlock();
    hasher.update(blocks_[index].get(), size);
    lock.lock();
    hashing_ = false;
    free_.push_back(index);
    changed_.notifyAll();
  }
}

}  // namespace checksum
