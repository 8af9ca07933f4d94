#include "win32/win32_own_build.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "update/entry_names.h"

namespace win32 {

namespace {

// The predecessor's process id, in decimal; only ever set for the successor.
constexpr wchar_t kHandOverVariable[] = L"LAUNCHER_HANDOVER_FROM";
constexpr DWORD kPredecessorWait = 20000;  // ms
constexpr int kMoveAttempts = 50;          // 100 ms apart: an antivirus may hold the file a moment

std::filesystem::path runningProgram() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

}  // namespace

Win32OwnBuild::Win32OwnBuild() : file_(runningProgram()) {
  wchar_t text[32];
  const DWORD n = GetEnvironmentVariableW(kHandOverVariable, text, 32);
  if (n == 0 || n >= 32) return;
  // Not passed on to the game or anything else this process starts.
  SetEnvironmentVariableW(kHandOverVariable, nullptr);
  handedOver_ = true;
  const auto predecessor = static_cast<DWORD>(std::wcstoul(text, nullptr, 10));
  if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, predecessor)) {
    WaitForSingleObject(process, kPredecessorWait);
    CloseHandle(process);
  }
  // The successor runs from "<program>.~partial", beside the program file.
  const std::wstring running = file_.wstring();
  const std::wstring suffix(update::kPartialFileSuffix.begin(), update::kPartialFileSuffix.end());
  if (running.size() <= suffix.size() || running.compare(running.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return;
  }
  const std::wstring target = running.substr(0, running.size() - suffix.size());
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    if (MoveFileExW(running.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      file_ = target;
      return;
    }
    Sleep(100);
  }
}

bool Win32OwnBuild::startSuccessor(const std::filesystem::path& build) {
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(kHandOverVariable, id.c_str());
  std::wstring commandLine = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(build.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &started);
  SetEnvironmentVariableW(kHandOverVariable, nullptr);
  if (!ok) return false;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace win32
