#include "tool/chunk_store.h"

#include <sys/stat.h>
#include <zstd.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "checksum/crc32.h"
#include "delta/packed_index.h"
#include "platform/file_text.h"
#include "platform/sequential_file.h"
#include "tool/file_output.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// The size of a regular file, or nothing.
std::optional<std::uint64_t> regularFileSize(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// A temporary name no other thread of this process uses at the same time
// (two client files may share a chunk), in one folder that the next run can
// clear without walking the store.
fs::path uniqueTemporaryFor(const fs::path& folder, const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  return folder / (target.filename().string() + "." + std::to_string(counter++) + ".tmp");
}

// A present name is trusted without reading it, so nothing may reach its
// name before its bytes are on the disk. Files are written and closed with
// their writing started, then flushed and renamed in batches: one fsync wait
// per chunk would make the store's writes the slowest part of publishing.
class ImmutableWriter {
 public:
  explicit ImmutableWriter(fs::path temporaryFolder) : temporaryFolder_(std::move(temporaryFolder)) {}
  ~ImmutableWriter() {
    for (const auto& [temporary, target] : waiting_) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
    }
  }
  ImmutableWriter(const ImmutableWriter&) = delete;
  ImmutableWriter& operator=(const ImmutableWriter&) = delete;

  void write(const fs::path& target, const void* data, std::size_t size) {
    OutputFile out(uniqueTemporaryFor(temporaryFolder_, target));
    out.write(data, size);
    out.close();
    waiting_.emplace_back(out.path(), target);
    if (waiting_.size() >= kBatch) commit();
  }

  // Flushes and renames into place everything written so far.
  void commit() {
    for (const auto& [temporary, target] : waiting_) syncFile(temporary);
    while (!waiting_.empty()) {
      const auto& [temporary, target] = waiting_.back();
      fs::create_directories(target.parent_path());
      renameOver(temporary, target);
      folders_.insert(target.parent_path());
      waiting_.pop_back();
    }
  }

  // Flushes the folders of every name renamed so far: the names too must
  // survive a crash before an index names them.
  void syncFolders() {
    for (const fs::path& folder : folders_) syncFolder(folder);
    folders_.clear();
  }

 private:
  static constexpr std::size_t kBatch = 64;
  fs::path temporaryFolder_;
  std::vector<std::pair<fs::path, fs::path>> waiting_;  // temporary, target
  std::set<fs::path> folders_;
};

class ChunkWriter {
 public:
  ChunkWriter(const ChunkStoreFolders& store, int level, ChunkedFile& result)
      : store_(store), level_(level), result_(result), files_(store.temporary), cctx_(ZSTD_createCCtx()) {
    if (!cctx_) throw ToolError("cannot start zstd compression");
  }

  void add(const std::uint8_t* data, std::size_t size, std::uint64_t end) {
    const checksum::ContentHash hash = checksum::digestOf({reinterpret_cast<const char*>(data), size}).hash;
    const fs::path target = store_.chunks / delta::storeName(hash);
    delta::IndexedChunk chunk{end, hash, size, delta::ChunkCodec::raw};
    if (const auto stored = regularFileSize(target)) {
      // Already stored: compressed exactly when smaller than the chunk.
      chunk.storedSize = *stored;
      chunk.codec = *stored == size ? delta::ChunkCodec::raw : delta::ChunkCodec::zstd;
    } else {
      packed_.resize(ZSTD_compressBound(size));
      const std::size_t packedSize = ZSTD_compressCCtx(cctx_.get(), packed_.data(), packed_.size(), data, size, level_);
      if (ZSTD_isError(packedSize)) {
        throw ToolError(std::string("zstd failed to compress a chunk: ") + ZSTD_getErrorName(packedSize));
      }
      if (packedSize < size) {
        files_.write(target, packed_.data(), packedSize);
        chunk.storedSize = packedSize;
        chunk.codec = delta::ChunkCodec::zstd;
      } else {
        files_.write(target, data, size);
      }
      ++result_.chunksWritten;
      result_.bytesWritten += chunk.storedSize;
    }
    result_.index.chunks.push_back(chunk);
  }

  // Every chunk in place: only then may an index name them.
  void commit() {
    files_.commit();
    files_.syncFolders();
  }

 private:
  const ChunkStoreFolders& store_;
  int level_;
  ChunkedFile& result_;
  ImmutableWriter files_;
  std::unique_ptr<ZSTD_CCtx, CctxFree> cctx_;
  std::vector<std::uint8_t> packed_;
};

}  // namespace

void clearStoreTemporaries(const ChunkStoreFolders& store) {
  std::error_code ec;
  fs::remove_all(store.temporary, ec);
  if (ec) throw ToolError("cannot empty " + quotedUtf8(store.temporary.string()) + ": " + ec.message());
  fs::create_directories(store.temporary);
}

fs::path indexPath(const ChunkStoreFolders& store, const checksum::ContentHash& indexHash) {
  return store.indices / (delta::storeName(indexHash) + ".idx");
}

fs::path packedIndexPath(const ChunkStoreFolders& store, const checksum::ContentHash& indexHash) {
  return store.indices / (delta::storeName(indexHash) + std::string(delta::kPackedIndexSuffix));
}

ChunkedFile storeChunks(const fs::path& source, const ChunkStoreFolders& store, int zstdLevel,
                        const delta::ChunkerParams& params) {
  platform::SequentialFile file;
  if (const platform::SystemError e = file.open(source)) {
    throw ToolError("cannot open " + quotedUtf8(source.string()) + ": " + platform::systemErrorText(e));
  }
  ChunkedFile result;
  result.index.params = params;
  ChunkWriter writer(store, zstdLevel, result);
  delta::Chunker chunker(params);
  checksum::ContentHasher hasher;
  std::uint32_t crc = 0xFFFFFFFFu;
  // The current chunk's bytes: at most maxSize, plus the block being cut.
  std::vector<std::uint8_t> pending;
  pending.reserve(params.maxSize + kBlockSize);
  std::uint64_t pendingStart = 0;  // file offset of pending[0]
  std::vector<std::uint8_t> block(kBlockSize);
  std::vector<std::uint64_t> cuts;
  const auto emit = [&] {
    std::size_t used = 0;
    for (const std::uint64_t cut : cuts) {
      const std::size_t length = static_cast<std::size_t>(cut - pendingStart) - used;
      writer.add(pending.data() + used, length, cut);
      used += length;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    pendingStart += used;
    cuts.clear();
  };
  while (true) {
    std::size_t got = 0;
    if (const platform::SystemError e = file.read(block.data(), block.size(), got)) {
      throw ToolError("cannot read " + quotedUtf8(source.string()) + ": " + platform::systemErrorText(e));
    }
    if (got == 0) break;
    crc = checksum::crc32Update(crc, block.data(), got);
    hasher.update(block.data(), got);
    pending.insert(pending.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    chunker.feed(block.data(), got, cuts);
    emit();
  }
  chunker.finish(cuts);
  emit();
  const checksum::ContentDigest digest = hasher.finish();
  result.index.size = digest.size;
  result.index.crc = ~crc;
  result.index.hash = digest.hash;

  writer.commit();
  const std::string text = delta::formatChunkIndex(result.index);
  result.indexHash = checksum::digestOf(text).hash;
  const fs::path target = indexPath(store, result.indexHash);
  const fs::path packedTarget = packedIndexPath(store, result.indexHash);
  const bool hasText = regularFileSize(target).has_value();
  const bool hasPacked = regularFileSize(packedTarget).has_value();
  if (!hasText || !hasPacked) {
    ImmutableWriter index(store.temporary);
    // The packed form first: a text index present has its packed form.
    if (!hasPacked) {
      const std::string packed = delta::packChunkIndex(result.index);
      index.write(packedTarget, packed.data(), packed.size());
      index.commit();
      result.bytesWritten += packed.size();
    }
    if (!hasText) {
      index.write(target, text.data(), text.size());
      result.bytesWritten += text.size();
    }
    index.commit();
    index.syncFolders();
  }
  return result;
}

bool ensurePackedIndex(const ChunkStoreFolders& store, const checksum::ContentHash& indexHash) {
  const fs::path target = packedIndexPath(store, indexHash);
  if (regularFileSize(target)) return true;
  std::string text;
  try {
    text = platform::readWholeFile(indexPath(store, indexHash));
  } catch (const std::exception&) {
    return false;
  }
  const auto parsed = delta::parseChunkIndex(text, UINT64_MAX);
  if (!parsed.index || checksum::digestOf(text).hash != indexHash) return false;
  const std::string packed = delta::packChunkIndex(*parsed.index);
  ImmutableWriter index(store.temporary);
  index.write(target, packed.data(), packed.size());
  index.commit();
  index.syncFolders();
  return true;
}

}  // namespace tool
