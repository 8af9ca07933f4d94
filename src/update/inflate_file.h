// Inflating a downloaded update file (one zlib stream) into its client file,
// which is replaced in one step only when the whole stream has checked out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "checksum/content_hash.h"
#include "platform/file_writer.h"
#include "platform/sequential_file.h"

namespace checksum {
class HashPipeline;
}

namespace update {

inline constexpr std::size_t kInflateInputBlock = 65536;
// Larger than the input block: inflated data is several times the size of its
// input, and fewer, larger writes are what makes the writing fast.
inline constexpr std::size_t kInflateOutputBlock = 262144;

enum class InflateFailure {
  none,
  damagedData,       // bad header or data, Adler-32 mismatch, cut short, bytes after the end,
                     // or inflated bytes other than the listed ones
  sourceUnreadable,  // the downloaded file cannot be opened or read
  targetUnwritable,  // folders, temporary file or client file cannot be made or replaced
  outOfMemory,
};

struct InflateResult {
  InflateFailure failure = InflateFailure::none;
  std::string error;                      // what went wrong, to show or log; empty on success
  platform::SystemError systemError = 0;  // the system's code behind a file failure
  std::uint32_t crc = 0;                  // CRC-32 of the inflated bytes
  std::int64_t size = 0;                  // their count; for one given up past its listed size, the count then
  // The checked partial file, still open, when inflated with keepPartialOpen:
  // putInflatedInPlace puts it in place through it.
  std::shared_ptr<platform::SequentialWriter> openPartial;
  bool ok() const { return failure == InflateFailure::none; }
};

// What inflating takes beyond the files, kept from one file to the next by a
// thread that inflates many: the inflater with its window, and the block it
// inflates into. Taken anew for each file, they cost fresh memory each time,
// which under Wine means committing pages and unmapping them again.
class InflateWorkspace {
 public:
  InflateWorkspace();
  ~InflateWorkspace();
  InflateWorkspace(const InflateWorkspace&) = delete;
  InflateWorkspace& operator=(const InflateWorkspace&) = delete;

  struct Parts;
  Parts& parts() { return *parts_; }

 private:
  std::unique_ptr<Parts> parts_;
};

struct InflateOptions {
  // Waits until the inflated bytes are on the disk before the client file is
  // replaced, so that a crash leaves the old file or the whole new one.
  bool flushToDisk = true;
  // Deletes `source` once the inflated file has checked out, just before it
  // replaces the client file: ended at any moment, the update leaves no
  // download beside a client file that is already the new one (a download
  // left beside an old file is fetched again; one beside a current file
  // would stay for good).
  bool removeSourceBeforeReplace = false;
  // What the update list says the inflated file is. A stream that inflates to
  // more than `expectedSize` is given up as soon as it passes it (a small entry
  // must not fill the disk); one whose size or CRC-32 differs is not put in place.
  std::optional<std::int64_t> expectedSize = std::nullopt;
  std::optional<std::uint32_t> expectedCrc = std::nullopt;
  // The size and hash a signed manifest gives the file: inflated bytes with
  // another hash are not put in place.
  std::optional<checksum::ContentDigest> expectedContent = std::nullopt;
  // Hashes the inflated bytes for `expectedContent` on a thread of its own
  // while the next block inflates; without one they are hashed in turn.
  checksum::HashPipeline* hashPipeline = nullptr;
  // Kept between files by the calling thread; without, one is made for the file.
  InflateWorkspace* workspace = nullptr;
  // Puts the checked file in place of `target`. Without, the checked partial
  // file stays for putInflatedInPlace, and `source` is not deleted.
  bool replaceTarget = true;
  // Without replaceTarget: keeps the checked partial file open in the result
  // (at most one open file per result kept).
  bool keepPartialOpen = false;
};

// The file the inflater writes beside `target` before it takes its place.
std::filesystem::path partialFilePath(const std::filesystem::path& target);

// Inflates `source` (RFC 1950, window bits 15) into partialFilePath(target),
// after deleting a stale one and creating target's missing parent folders, then
// replaces `target` with it when size and CRC-32 are the expected ones. On any failure `target` is untouched and no
// partial file is left; `source` is never deleted (the caller decides). Memory
// use does not depend on the files' sizes.
InflateResult inflateFile(const std::filesystem::path& source, const std::filesystem::path& target,
                          const InflateOptions& options = {});

// The same for a stream held in memory, named `source` in what it reports;
// removeSourceBeforeReplace has nothing to delete.
InflateResult inflateBytes(std::span<const unsigned char> stream, const std::filesystem::path& source,
                           const std::filesystem::path& target, const InflateOptions& options = {});

// The second step of an inflate made without replaceTarget: deletes `source`,
// when asked to, then puts the checked partial file in place of `target`,
// through `openPartial` when given. On failure the partial file goes and
// `target` is untouched.
InflateResult putInflatedInPlace(const std::filesystem::path& source, const std::filesystem::path& target,
                                 bool removeSource, platform::SequentialWriter* openPartial = nullptr);

}  // namespace update
