// Win32 file writing and replacing: CreateFileW, WriteFile, FlushFileBuffers,
// MoveFileExW and renames through the open file, with the system's own error codes.
#include "platform/file_writer.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {
HANDLE toHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// `path` as the system's own layer names it (\??\C:\...), which a
// rename through an open file takes; empty for a form left to the by-name way.
std::wstring systemPath(const std::filesystem::path& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  if (full.starts_with(L"\\\\?\\")) return L"\\??\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return {};  // network and device paths
  if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') return {};
  return L"\\??\\" + full;
}
}  // namespace

SequentialWriter::~SequentialWriter() { close(); }

SystemError SequentialWriter::create(const std::filesystem::path& path) {
  close();
  const auto open = [&path](DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                       nullptr);
  };
  // With the right to rename it, for replaceAndClose; a folder that grants
  // writing but not that still takes the file, placed by its name.
  const auto openEither = [&open](DWORD disposition) {
    HANDLE h = open(GENERIC_WRITE | DELETE, disposition);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) h = open(GENERIC_WRITE, disposition);
    return h;
  };
  // A new file is made as new, and only an existing one emptied: under Wine,
  // emptying (even a file just made) has Linux's ext4 write the file out
  // when it is closed, on the closing thread.
  HANDLE h = openEither(CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) h = openEither(CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  path_ = path;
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

SystemError SequentialWriter::replaceAndClose(const std::filesystem::path& to) {
  if (handle_ != kClosed) {
    if (const std::wstring target = systemPath(to); !target.empty()) {
      std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t));
      auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
      info->ReplaceIfExists = TRUE;
      info->RootDirectory = nullptr;
      info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
      std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
      if (SetFileInformationByHandle(toHandle(handle_), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        return close();
      }
    }
  }
  // Not renamed through the file (no right to, or a path the system takes
  // only by name): by its name, as ever, which also tells why it cannot go.
  const SystemError closed = close();
  return closed != 0 ? closed : replaceFile(path_, to);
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
