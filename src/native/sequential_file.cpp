// POSIX file reading for the native build.
#include "platform/sequential_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string systemErrorText(SystemError code) { return std::strerror(static_cast<int>(code)); }

bool isDiskFull(SystemError code) { return code == ENOSPC || code == EDQUOT; }

SequentialFile::~SequentialFile() { close(); }

SystemError SequentialFile::open(const std::filesystem::path& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<SystemError>(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return static_cast<SystemError>(e);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  return 0;
}

SystemError SequentialFile::read(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return static_cast<SystemError>(errno);
  }
}

SystemError SequentialFile::close() {
  if (handle_ == kClosed) return 0;
  const int rc = ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  return rc == 0 ? 0 : static_cast<SystemError>(errno);
}

}  // namespace platform
