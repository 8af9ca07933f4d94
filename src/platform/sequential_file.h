// Reading a file from start to end through the operating system's own calls, so
// that sharing and error codes are the system's. One implementation per
// platform (src/win32, src/native); CMake picks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// An operating-system error code (GetLastError on Windows, errno elsewhere); 0 is success.
using SystemError = std::uint32_t;

std::string systemErrorText(SystemError code);

// Whether the code says the volume (or the user's quota on it) is full.
bool isDiskFull(SystemError code);

class SequentialFile {
 public:
  SequentialFile() = default;
  ~SequentialFile();
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  // Opens an existing file (not a directory) for reading, letting others go on
  // reading and writing it.
  SystemError open(const std::filesystem::path& path);
  // Reads up to `size` bytes; `got` is 0 at the end of the file.
  SystemError read(void* buffer, std::size_t size, std::size_t& got);
  SystemError close();
  bool isOpen() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace platform
