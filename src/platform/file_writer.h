// Writing a file from start to end and putting it in place of another through
// the operating system's own calls, with the system's error codes. One
// implementation per platform (src/win32, src/native); CMake picks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/sequential_file.h"

namespace platform {

class SequentialWriter {
 public:
  SequentialWriter() = default;
  ~SequentialWriter();
  SequentialWriter(const SequentialWriter&) = delete;
  SequentialWriter& operator=(const SequentialWriter&) = delete;

  // Creates the file, or empties an existing one, for writing; not shared.
  SystemError create(const std::filesystem::path& path);
  // Opens the file for writing after its last byte, creating it when it does
  // not exist; `size` is then the bytes it already holds.
  SystemError append(const std::filesystem::path& path, std::uint64_t& size);
  // Writes all `size` bytes.
  SystemError write(const void* data, std::size_t size);
  // Returns once the written bytes are on the disk, not only in the system's cache.
  SystemError flushToDisk();
  SystemError close();
  bool isOpen() const { return handle_ != kClosed; }
  // Puts the file made by create() in the place of `to`, in one step as
  // replaceFile does, and closes it; closed either way. Through the open file
  // where the system allows, which spares opening it again by its name.
  SystemError replaceAndClose(const std::filesystem::path& to);

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  std::filesystem::path path_;  // what create() made
};

// Puts the file `from` in the place of `to` in one step: a reader sees either
// the old `to` or the whole new one. Both must be on the same volume.
SystemError replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the file `path` in one call; a file that is not there is no error.
SystemError removeFile(const std::filesystem::path& path);

}  // namespace platform
