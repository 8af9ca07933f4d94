// Writing files so that readers only ever see whole ones: a temporary file
// beside the target, flushed to the disk, then renamed over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tool {

// A file created for writing. Unless kept by close() or syncAndClose(), it is
// removed when the object goes away, so a failed write leaves nothing behind.
class OutputFile {
 public:
  // Creates `path`, replacing a file of that name.
  explicit OutputFile(std::filesystem::path path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, std::size_t size);
  // Flushes the content to the disk (fsync) and closes; the file stays.
  void syncAndClose();
  // Closes after starting the writing to the disk without waiting for it; the
  // file stays. syncFile() later waits for what is left, so that many files
  // written by busy threads are flushed without stalling them one by one.
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  // Closes the descriptor; a failed close removes the file and throws.
  void closeOrDiscard();

  std::filesystem::path path_;
  int fd_ = -1;
};

// Waits until a closed file's content is on the disk (fsync).
void syncFile(const std::filesystem::path& path);

// The temporary name beside `target`: hidden, and never ending in ".rar".
std::filesystem::path temporaryPathFor(const std::filesystem::path& target);

// Renames `from` over `to` (atomic on one file system).
void renameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries, so that renames in it survive a crash.
void syncFolder(const std::filesystem::path& folder);

// Writes `content` to a temporary file beside `target`, flushes it and renames
// it over `target`.
void writeFileAtomically(const std::filesystem::path& target, std::string_view content);

// An exclusive lock on a folder for as long as the object lives; raises
// ToolError when another process holds it.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace tool
