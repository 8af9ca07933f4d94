#include "update/inflate_file.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "checksum/content_hash.h"
#include "checksum/crc32.h"
#include "checksum/hash_pipeline.h"
#include "platform/file_writer.h"
#include "text/cp1252.h"
#include "update/entry_names.h"

namespace update {

namespace {

std::string shownName(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  const std::string utf8(u8.begin(), u8.end());
  return "\"" + text::utf8ToCp1252(utf8).value_or(utf8) + "\"";
}

InflateResult failed(InflateFailure failure, std::string error, platform::SystemError code = 0) {
  InflateResult result;
  result.failure = failure;
  result.error = std::move(error);
  result.systemError = code;
  return result;
}

InflateResult fileFailure(InflateFailure failure, const char* what, const std::filesystem::path& path,
                          platform::SystemError code) {
  return failed(failure, std::string(what) + " " + shownName(path) + ". " + platform::systemErrorText(code), code);
}

InflateResult damaged(const std::filesystem::path& source, const std::string& why) {
  return failed(InflateFailure::damagedData, "The update file " + shownName(source) + " is damaged: " + why + ".");
}

class Inflater {
 public:
  Inflater() { status_ = inflateInit2(&stream_, 15); }
  ~Inflater() {
    if (status_ == Z_OK) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Ready for a new stream, keeping the memory of the last one.
  int restart() {
    if (status_ == Z_OK) status_ = inflateReset(&stream_);
    stream_.next_in = nullptr;  // what the last stream left unread is not this one's
    stream_.avail_in = 0;
    return status_;
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  int status_;
};

}  // namespace

struct InflateWorkspace::Parts {
  Inflater inflater;
  std::unique_ptr<unsigned char[]> output = std::make_unique_for_overwrite<unsigned char[]>(kInflateOutputBlock);
};

InflateWorkspace::InflateWorkspace() : parts_(std::make_unique<Parts>()) {}
InflateWorkspace::~InflateWorkspace() = default;

namespace {

// Where the inflated blocks are hashed, when they are: on the calling thread,
// or handed to a pipeline that hashes them on its own while the next block inflates.
class BlockHashing {
 public:
  // Without a pipeline, the inflated bytes go to `output`, a block of kInflateOutputBlock bytes.
  BlockHashing(checksum::ContentHasher* hasher, checksum::HashPipeline* pipeline, unsigned char* output)
      : hasher_(hasher), pipeline_(pipeline), output_(output) {}
  std::size_t capacity() const { return pipeline_ != nullptr ? pipeline_->blockSize() : kInflateOutputBlock; }
  // The block to inflate into next.
  unsigned char* block() { return pipeline_ != nullptr ? pipeline_->block() : output_; }
  // The block, written out, holds `size` bytes of the content; `last` when
  // they end it.
  void done(const unsigned char* block, std::size_t size, bool last) {
    if (pipeline_ != nullptr && last) {
      lastSize_ = size;  // hashed by finish()
    } else if (pipeline_ != nullptr) {
      pipeline_->hash(size);
    } else if (hasher_ != nullptr) {
      hasher_->update(block, size);
    }
  }
  // The digest of what was done, when it is hashed at all; also after a
  // failure, so that the pipeline's next content starts afresh.
  std::optional<checksum::ContentDigest> finish() {
    if (pipeline_ != nullptr) return pipeline_->finish(std::exchange(lastSize_, 0));
    if (hasher_ != nullptr) return hasher_->finish();
    return std::nullopt;
  }

 private:
  checksum::ContentHasher* hasher_;
  checksum::HashPipeline* pipeline_;
  unsigned char* output_;
  std::size_t lastSize_ = 0;
};

// The deflated bytes, piece by piece.
class StreamInput {
 public:
  virtual ~StreamInput() = default;
  // The next piece, empty at the end; valid until the next call.
  virtual platform::SystemError next(const unsigned char*& data, std::size_t& size) = 0;
};

class FileInput final : public StreamInput {
 public:
  explicit FileInput(platform::SequentialFile& file)
      : file_(file), block_(std::make_unique_for_overwrite<unsigned char[]>(kInflateInputBlock)) {}
  platform::SystemError next(const unsigned char*& data, std::size_t& size) override {
    size = 0;
    data = block_.get();
    return file_.read(block_.get(), kInflateInputBlock, size);
  }

 private:
  platform::SequentialFile& file_;
  std::unique_ptr<unsigned char[]> block_;
};

class BytesInput final : public StreamInput {
 public:
  explicit BytesInput(std::span<const unsigned char> bytes) : rest_(bytes) {}
  platform::SystemError next(const unsigned char*& data, std::size_t& size) override {
    // The inflater counts its input in 32 bits.
    size = std::min<std::size_t>(rest_.size(), std::size_t{1} << 30);
    data = rest_.data();
    rest_ = rest_.subspan(size);
    return 0;
  }

 private:
  std::span<const unsigned char> rest_;
};

// Inflates into the open `out`; the result carries the CRC and size on success.
// Blocks are written whole (or at the end of the stream), so that the writes
// and the hand-overs to the hasher are few.
InflateResult inflateInto(StreamInput& in, const std::filesystem::path& source, platform::SequentialWriter& out,
                          const std::filesystem::path& partial, std::optional<std::int64_t> expectedSize,
                          Inflater& inflater, BlockHashing& hashing) {
  if (inflater.restart() != Z_OK) return failed(InflateFailure::outOfMemory, "Not enough memory to inflate.");
  z_stream& zs = inflater.stream();

  InflateResult result;
  std::uint32_t crc = 0xFFFFFFFFu;
  bool inputEnded = false;
  const unsigned char* piece = nullptr;
  auto readBlock = [&](std::size_t& got) { return in.next(piece, got); };
  const std::size_t capacity = hashing.capacity();
  unsigned char* output = hashing.block();
  std::size_t filled = 0;
  // Writes out what the block holds; the system's error when that fails.
  auto flush = [&](bool last) -> platform::SystemError {
    if (filled == 0) return 0;
    crc = checksum::crc32Update(crc, output, filled);
    if (const auto e = out.write(output, filled)) return e;
    hashing.done(output, filled, last);
    if (last) return 0;
    output = hashing.block();
    filled = 0;
    return 0;
  };
  for (;;) {
    if (zs.avail_in == 0 && !inputEnded) {
      std::size_t got = 0;
      if (const auto e = readBlock(got)) return fileFailure(InflateFailure::sourceUnreadable, "Cannot read file", source, e);
      inputEnded = got == 0;
      zs.next_in = const_cast<unsigned char*>(piece);  // zlib only reads its input
      zs.avail_in = static_cast<uInt>(got);
    }
    // With a listed size, at most one byte more than it is ever inflated: that
    // byte alone tells a stream that is too long.
    std::size_t room = capacity - filled;
    if (expectedSize) {
      const std::int64_t left = std::max<std::int64_t>(*expectedSize, 0) + 1 - result.size;
      room = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(room)));
    }
    zs.next_out = output + filled;
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = room - zs.avail_out;
    if (expectedSize && result.size + static_cast<std::int64_t>(produced) > *expectedSize) {
      InflateResult tooLong =
          damaged(source, "it inflates to more than the listed " + std::to_string(*expectedSize) + " bytes");
      tooLong.size = result.size + static_cast<std::int64_t>(produced);
      return tooLong;
    }
    result.size += static_cast<std::int64_t>(produced);
    filled += produced;
    if (filled == capacity || rc == Z_STREAM_END) {
      if (const auto e = flush(rc == Z_STREAM_END)) {
        return fileFailure(InflateFailure::targetUnwritable, "Cannot write file", partial, e);
      }
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // No progress is possible only once the input has run out.
    if (rc == Z_BUF_ERROR && inputEnded) return damaged(source, "its data ends before the end of the stream");
    if (rc == Z_BUF_ERROR) continue;
    if (rc == Z_NEED_DICT) return damaged(source, "it asks for a preset dictionary");
    if (rc == Z_MEM_ERROR) return failed(InflateFailure::outOfMemory, "Not enough memory to inflate.");
    return damaged(source, zs.msg != nullptr ? zs.msg : "invalid data");
  }
  // The format ends with the stream; anything after it means the file is not what was published.
  std::size_t more = zs.avail_in;
  if (more == 0 && !inputEnded) {
    if (const auto e = readBlock(more)) return fileFailure(InflateFailure::sourceUnreadable, "Cannot read file", source, e);
  }
  if (more > 0) return damaged(source, "it holds bytes after the end of the stream");
  result.crc = crc ^ 0xFFFFFFFFu;
  return result;
}

// A stream that inflates cleanly is still not the client file when it is not
// what the list says.
InflateResult checkedAgainstList(InflateResult result, const std::filesystem::path& source,
                                 const InflateOptions& options) {
  if (options.expectedSize && result.size != *options.expectedSize) {
    return damaged(source, "it inflates to " + std::to_string(result.size) + " bytes where the list says " +
                               std::to_string(*options.expectedSize));
  }
  if (options.expectedCrc && result.crc != *options.expectedCrc) {
    return damaged(source, "its inflated bytes have the CRC-32 " + checksum::crcHex(result.crc) + " where the list says " +
                               checksum::crcHex(*options.expectedCrc));
  }
  return result;
}

}  // namespace

std::filesystem::path partialFilePath(const std::filesystem::path& target) {
  std::filesystem::path partial = target;
  partial += std::u8string(kPartialFileSuffix.begin(), kPartialFileSuffix.end());
  return partial;
}

namespace {

// Inflates `in` into the partial file beside `target` and checks it; on any
// failure no partial file is left.
InflateResult inflateChecked(StreamInput& in, const std::filesystem::path& source, const std::filesystem::path& target,
                             const InflateOptions& options) {
  const std::filesystem::path partial = partialFilePath(target);
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
      return failed(InflateFailure::targetUnwritable,
                    "Cannot create folder " + shownName(target.parent_path()) + ". " + ec.message(),
                    static_cast<platform::SystemError>(ec.value()));
    }
  }
  // A partial file left by an interrupted run is never trusted: creating
  // empties it.
  auto out = std::make_shared<platform::SequentialWriter>();
  if (const auto e = out->create(partial)) {
    return fileFailure(InflateFailure::targetUnwritable, "Cannot create file", partial, e);
  }
  // The hash is taken only against a signed manifest; a pipeline the caller
  // keeps takes it off this thread.
  checksum::HashPipeline* pipeline = options.expectedContent ? options.hashPipeline : nullptr;
  std::optional<checksum::ContentHasher> hasher;
  if (options.expectedContent && pipeline == nullptr) hasher.emplace();
  std::unique_ptr<InflateWorkspace> own;
  InflateWorkspace* workspace = options.workspace;
  if (workspace == nullptr) workspace = (own = std::make_unique<InflateWorkspace>()).get();
  InflateWorkspace::Parts& parts = workspace->parts();
  BlockHashing hashing(hasher ? &*hasher : nullptr, pipeline, parts.output.get());
  InflateResult result = inflateInto(in, source, *out, partial, options.expectedSize, parts.inflater, hashing);
  const std::optional<checksum::ContentDigest> digest = hashing.finish();
  if (result.ok()) result = checkedAgainstList(std::move(result), source, options);
  if (result.ok() && digest && *digest != *options.expectedContent) {
    result = damaged(source, "its inflated bytes are not the ones the signed manifest gives");
  }
  if (result.ok() && options.flushToDisk) {
    if (const auto e = out->flushToDisk()) result = fileFailure(InflateFailure::targetUnwritable, "Cannot write file", partial, e);
  }
  if (result.ok() && options.keepPartialOpen && !options.replaceTarget) {
    result.openPartial = std::move(out);
    return result;
  }
  if (const auto e = out->close(); e != 0 && result.ok()) {
    result = fileFailure(InflateFailure::targetUnwritable, "Cannot write file", partial, e);
  }
  if (!result.ok()) platform::removeFile(partial);
  return result;
}

}  // namespace

InflateResult inflateFile(const std::filesystem::path& source, const std::filesystem::path& target,
                          const InflateOptions& options) {
  platform::SequentialFile file;
  if (const auto e = file.open(source)) return fileFailure(InflateFailure::sourceUnreadable, "Cannot open file", source, e);
  FileInput in(file);
  const InflateResult result = inflateChecked(in, source, target, options);
  if (!result.ok() || !options.replaceTarget) return result;
  file.close();  // an open file cannot be deleted on Windows
  const InflateResult placed = putInflatedInPlace(source, target, options.removeSourceBeforeReplace);
  return placed.ok() ? result : placed;
}

InflateResult inflateBytes(std::span<const unsigned char> stream, const std::filesystem::path& source,
                           const std::filesystem::path& target, const InflateOptions& options) {
  BytesInput in(stream);
  const InflateResult result = inflateChecked(in, source, target, options);
  if (!result.ok() || !options.replaceTarget) return result;
  const InflateResult placed = putInflatedInPlace(source, target, false);
  return placed.ok() ? result : placed;
}

InflateResult putInflatedInPlace(const std::filesystem::path& source, const std::filesystem::path& target,
                                 bool removeSource, platform::SequentialWriter* openPartial) {
  if (removeSource) platform::removeFile(source);  // when it cannot go, it is fetched again next time
  const std::filesystem::path partial = partialFilePath(target);
  const auto e = openPartial != nullptr && openPartial->isOpen() ? openPartial->replaceAndClose(target)
                                                                 : platform::replaceFile(partial, target);
  if (e != 0) {
    platform::removeFile(partial);
    return fileFailure(InflateFailure::targetUnwritable, "Cannot replace file", target, e);
  }
  return {};
}

}  // namespace update
