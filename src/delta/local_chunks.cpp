#include "delta/local_chunks.h"

#include <thread>
#include <vector>

#include "platform/sequential_file.h"

namespace delta {

namespace {

// Large enough that reading costs few calls, and at least one largest chunk
// besides: a chunk is hashed from the buffer as soon as its end is known.
constexpr std::size_t kReadBlock = 8 * 1024 * 1024;

}  // namespace

LocalChunks chunkLocalFile(const std::filesystem::path& file, const ChunkerParams& params, std::stop_token stop) {
  LocalChunks chunks;
  platform::SequentialFile in;
  if (in.open(file) != 0) return chunks;
  Chunker chunker(params);
  // The buffer holds the bytes from `bufferStart` on: the current chunk's
  // start, then whatever was read after it.
  std::vector<char> buffer;
  buffer.reserve(kReadBlock + params.maxSize);
  std::uint64_t bufferStart = 0;
  std::uint64_t chunkStart = 0;
  std::vector<std::uint64_t> cuts;
  std::vector<checksum::ContentHash> hashes;
  // Hashes the chunks the block completed, half of their bytes on a second
  // thread: hashing, not cutting, is what bounds the scan.
  const auto hashCuts = [&] {
    if (cuts.empty()) return;
    hashes.resize(cuts.size());
    const auto hashRange = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t start = i == 0 ? chunkStart : cuts[i - 1];
        checksum::ContentHasher hasher;
        hasher.update(buffer.data() + (start - bufferStart), static_cast<std::size_t>(cuts[i] - start));
        hashes[i] = hasher.finish().hash;
      }
    };
    const std::uint64_t middle = chunkStart + (cuts.back() - chunkStart) / 2;
    std::size_t split = 0;
    while (split < cuts.size() && cuts[split] <= middle) ++split;
    if (split == 0 || split == cuts.size()) {
      hashRange(0, cuts.size());
    } else {
      std::thread helper(hashRange, split, cuts.size());
      hashRange(0, split);
      helper.join();
    }
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const std::uint64_t start = i == 0 ? chunkStart : cuts[i - 1];
      chunks.try_emplace(hashes[i], LocalChunk{start, cuts[i] - start});
    }
    chunkStart = cuts.back();
  };
  for (;;) {
    if (stop.stop_requested()) return {};
    // Keep only the current chunk's bytes, then read on behind them.
    const std::size_t keep = static_cast<std::size_t>(bufferStart + buffer.size() - chunkStart);
    if (keep < buffer.size()) {
      std::memmove(buffer.data(), buffer.data() + (buffer.size() - keep), keep);
      buffer.resize(keep);
      bufferStart = chunkStart;
    }
    const std::size_t before = buffer.size();
    buffer.resize(before + kReadBlock);
    std::size_t got = 0;
    if (in.read(buffer.data() + before, kReadBlock, got) != 0) return {};
    buffer.resize(before + got);
    cuts.clear();
    if (got == 0) {
      chunker.finish(cuts);
      hashCuts();
      return chunks;
    }
    chunker.feed(buffer.data() + before, got, cuts);
    hashCuts();
  }
}

}  // namespace delta
