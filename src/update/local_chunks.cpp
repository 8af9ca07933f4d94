#include "update/local_chunks.h"

#include <vector>

#include "platform/sequential_file.h"

namespace update {

namespace {

// Large enough that reading costs few calls, and at least one largest chunk
// besides: a chunk is hashed from the buffer as soon as its end is known.
constexpr std::size_t kReadBlock = 4 * 1024 * 1024;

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
  const auto hashUpTo = [&](std::uint64_t end) {
    const char* from = buffer.data() + (chunkStart - bufferStart);
    const std::uint64_t length = end - chunkStart;
    ContentHasher hasher;
    hasher.update(from, static_cast<std::size_t>(length));
    chunks.try_emplace(hasher.finish().hash, LocalChunk{chunkStart, length});
    chunkStart = end;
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
      for (const std::uint64_t cut : cuts) hashUpTo(cut);
      return chunks;
    }
    chunker.feed(buffer.data() + before, got, cuts);
    for (const std::uint64_t cut : cuts) hashUpTo(cut);
  }
}

}  // namespace update
