#include "win32/win32_instance.h"

#include <windows.h>

#include "win32/wide_text.h"

namespace win32 {

platform::MutexResult Win32Instance::createMutex(const std::string& name, bool initialOwner) {
  // The handle is deliberately never closed: the mutex must live as long as the process.
  const std::wstring wide = widen(name);
  HANDLE h = CreateMutexW(nullptr, initialOwner ? TRUE : FALSE, wide.empty() ? nullptr : wide.c_str());
  const DWORD error = GetLastError();
  return {h != nullptr, error};
}

void Win32Instance::exitProcess(int code) {
  // Not ExitProcess: that would leave the tray icon behind and keep the
  // hotkeys and their atoms until the system cleans up.
  if (!exitCode_) exitCode_ = code;
  PostQuitMessage(code);
}

void Win32Instance::sleep(std::chrono::milliseconds duration) { Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace win32
