// Win32 file reading: CreateFileW with read and write sharing, ReadFile, and
// the system's own error codes and texts.
#include "platform/sequential_file.h"

#include <windows.h>

namespace platform {

namespace {
HANDLE toHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

// Asks the system for the message text, converts it to code page 1252 and trims trailing line
// breaks and spaces; when there is no text it returns the number instead, as in "System error 5".
std::string systemErrorText(SystemError code) {
  wchar_t* wide = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string out;
  if (n > 0 && wide != nullptr) {
    // The first call sizes the output and the second fills it; n leaves out the terminator, so
    // none is copied.
    const int bytes = WideCharToMultiByte(1252, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(1252, 0, wide, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, which LocalFree releases.
  if (wide != nullptr) LocalFree(wide);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "System error " + std::to_string(code);
  return out;
}

bool isDiskFull(SystemError code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

SequentialFile::~SequentialFile() { close(); }

SystemError SequentialFile::open(const std::filesystem::path& path) {
  close();
  // A directory fails to open without FILE_FLAG_BACKUP_SEMANTICS, as it should here.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Returns the system's error code; handle_ stays closed.
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

SystemError SequentialFile::read(void* buffer, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  // ReadFile takes a DWORD count, so a larger request reads at most 0x7FFFFFFF bytes, with got
  // telling how many arrived.
  const DWORD want = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(size);
  // got is zero whenever the read fails.
  got = 0;
  if (!ReadFile(toHandle(handle_), buffer, want, &n, nullptr)) return GetLastError();
  got = n;
  return 0;
}

SystemError SequentialFile::close() {
  // Closing a closed file returns 0, so the destructor after an explicit close does nothing.
  if (handle_ == kClosed) return 0;
  const BOOL ok = CloseHandle(toHandle(handle_));
  // Marked closed even when CloseHandle fails, so the handle is never closed twice.
  handle_ = kClosed;
  return ok ? 0 : GetLastError();
}

}  // namespace platform
