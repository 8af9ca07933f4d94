// Win32 file writing and replacing: CreateFileW, WriteFile, FlushFileBuffers,
// MoveFileExW, with the system's own error codes.
#include "platform/file_writer.h"

#include <windows.h>

namespace platform {

namespace {
HANDLE toHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

SequentialWriter::~SequentialWriter() { close(); }

SystemError SequentialWriter::create(const std::filesystem::path& path) {
  close();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

SystemError SequentialWriter::append(const std::filesystem::path& path, std::uint64_t& size) {
  close();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    return error;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  size = static_cast<std::uint64_t>(end.QuadPart);
  return 0;
}

SystemError SequentialWriter::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(toHandle(handle_), p, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;  // never loop on a write that takes nothing
    p += written;
    size -= written;
  }
  return 0;
}

SystemError SequentialWriter::flushToDisk() {
  return FlushFileBuffers(toHandle(handle_)) ? 0 : GetLastError();
}

SystemError SequentialWriter::close() {
  if (handle_ == kClosed) return 0;
  const BOOL ok = CloseHandle(toHandle(handle_));
  handle_ = kClosed;
  return ok ? 0 : GetLastError();
}

SystemError replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through: the call returns once the move itself is on the disk.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                   : GetLastError();
}

SystemError removeFile(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}

}  // namespace platform
