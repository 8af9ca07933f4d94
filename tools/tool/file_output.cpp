// POSIX implementation: the tool runs on the operator's Linux machine.
#include "tool/file_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/terminal_text.h"
#include "tool/tool_error.h"

namespace tool {

namespace fs = std::filesystem;

std::string systemErrorText(int errnoValue) { return std::strerror(errnoValue); }

namespace {
ToolError fileError(const std::string& what, const fs::path& path, int errnoValue) {
  return ToolError("cannot " + what + " " + quotedUtf8(path.string()) + ": " + systemErrorText(errnoValue));
}
}  // namespace

OutputFile::OutputFile(fs::path path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw fileError("create", path_, errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

void OutputFile::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError("write", path_, errno);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputFile::syncAndClose() {
  if (::fsync(fd_) != 0) throw fileError("flush", path_, errno);
  closeOrDiscard();
}

void OutputFile::close() {
  // Only a hint to the kernel; syncFile() is what guarantees the flush.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  closeOrDiscard();
}

void OutputFile::closeOrDiscard() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(path_.c_str());
    throw fileError("close", path_, e);
  }
}

void syncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fileError("open", path, errno);
  const int rc = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (rc != 0) throw fileError("flush", path, e);
}

fs::path temporaryPathFor(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".tmp");
}

void renameOver(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw fileError("rename into", to, errno);
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw fileError("open the folder", folder, errno);
  const int rc = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (rc != 0) throw fileError("flush the folder", folder, e);
}

void writeFileAtomically(const fs::path& target, std::string_view content) {
  OutputFile file(temporaryPathFor(target));
  file.write(content.data(), content.size());
  file.syncAndClose();
  try {
    renameOver(file.path(), target);
  } catch (...) {
    ::unlink(file.path().c_str());
    throw;
  }
  syncFolder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
}

FolderLock::FolderLock(const fs::path& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw fileError("open the folder", folder, errno);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd_);
    if (e == EWOULDBLOCK) throw ToolError("another publish is writing to " + quotedUtf8(folder.string()));
    throw fileError("lock", folder, e);
  }
}

FolderLock::~FolderLock() { ::close(fd_); }

}  // namespace tool
