// The support log's file on Windows: appended with FILE_APPEND_DATA, shared for
// reading, writing and renaming so that a player can copy it while the launcher runs.
#include <windows.h>

#include "platform/log_file.h"

namespace platform {

LocalTime LogFile::now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

std::intptr_t LogFile::openForAppend(const std::filesystem::path& path, std::uint64_t& size) {
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kClosed;
  LARGE_INTEGER length{};
  size = GetFileSizeEx(h, &length) ? static_cast<std::uint64_t>(length.QuadPart) : 0;
  return reinterpret_cast<std::intptr_t>(h);
}

bool LogFile::writeAll(std::intptr_t handle, const char* data, std::size_t size) {
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(handle), data, static_cast<DWORD>(size), &written, nullptr) &&
         written == size;
}

void LogFile::closeHandle(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace platform
