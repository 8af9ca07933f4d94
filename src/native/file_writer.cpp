// POSIX file writing and replacing for the native build: write(2), fsync(2), rename(2).
#include "platform/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

SequentialWriter::~SequentialWriter() { close(); }

SystemError SequentialWriter::create(const std::filesystem::path& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return static_cast<SystemError>(errno);
  handle_ = fd;
  path_ = path;
  return 0;
}

SystemError SequentialWriter::append(const std::filesystem::path& path, std::uint64_t& size) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return static_cast<SystemError>(errno);
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    const auto error = static_cast<SystemError>(errno);
    ::close(fd);
    return error;
  }
  handle_ = fd;
  size = static_cast<std::uint64_t>(end);
  return 0;
}

SystemError SequentialWriter::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return static_cast<SystemError>(errno);
    }
    if (n == 0) return EIO;  // never loop on a write that takes nothing
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

SystemError SequentialWriter::flushToDisk() {
  return ::fsync(static_cast<int>(handle_)) == 0 ? 0 : static_cast<SystemError>(errno);
}

SystemError SequentialWriter::close() {
  if (handle_ == kClosed) return 0;
  const int rc = ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  return rc == 0 ? 0 : static_cast<SystemError>(errno);
}

SystemError SequentialWriter::replaceAndClose(const std::filesystem::path& to) {
  const SystemError replaced = replaceFile(path_, to);
  const SystemError closed = close();
  return replaced != 0 ? replaced : closed;
}

SystemError replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : static_cast<SystemError>(errno);
}

SystemError removeFile(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : static_cast<SystemError>(errno);
}

}  // namespace platform
