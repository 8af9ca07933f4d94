#include "win32/win32_own_build.h"

#include <bcrypt.h>

#include <cwchar>

#include "update/entry_names.h"

namespace win32 {

namespace {

// Set only for the successor: the predecessor's process id in decimal, and
// the name of the event that tells it the successor came up.
constexpr wchar_t kHandOverVariable[] = L"LAUNCHER_HANDOVER_FROM";
constexpr wchar_t kUpEventVariable[] = L"LAUNCHER_HANDOVER_EVENT";
constexpr DWORD kSuccessorBound = 30000;   // ms: start-up, the configuration and the site's answer
constexpr DWORD kPredecessorWait = 20000;  // ms
constexpr DWORD kSuccessorEndWait = 10000; // ms, after it was told to end
constexpr int kMoveAttempts = 50;          // 100 ms apart: an antivirus may hold the file a moment

std::filesystem::path runningProgram() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

std::wstring variable(const wchar_t* name) {
  wchar_t text[128];
  const DWORD n = GetEnvironmentVariableW(name, text, 128);
  return n == 0 || n >= 128 ? std::wstring() : std::wstring(text, n);
}

// Another program must not be able to set the event, so its name cannot be guessed.
std::wstring unguessableEventName() {
  unsigned char random[16];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
  std::wstring name = L"Local\\LauncherHandOver-";
  for (const unsigned char b : random) {
    name += L"0123456789abcdef"[b >> 4];
    name += L"0123456789abcdef"[b & 15];
  }
  return name;
}

void closeHandle(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

Win32OwnBuild::Win32OwnBuild() : file_(runningProgram()) {
  const std::wstring from = variable(kHandOverVariable);
  if (from.empty()) return;
  upEventName_ = variable(kUpEventVariable);
  // Not passed on to the game or anything else this process starts.
  SetEnvironmentVariableW(kHandOverVariable, nullptr);
  SetEnvironmentVariableW(kUpEventVariable, nullptr);
  handedOver_ = true;
  // Opened now, while the predecessor waits for this process (one of an
  // earlier release did not): its id cannot have gone to another process yet.
  predecessor_ = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(from.c_str(), nullptr, 10)));
  // The successor runs from "<program>.~partial", beside the program file it is to replace.
  const std::wstring running = file_.wstring();
  const std::wstring suffix(update::kPartialFileSuffix.begin(), update::kPartialFileSuffix.end());
  if (running.size() > suffix.size() && running.compare(running.size() - suffix.size(), suffix.size(), suffix) == 0) {
    runningFrom_ = file_;
    file_ = running.substr(0, running.size() - suffix.size());
  }
}

Win32OwnBuild::~Win32OwnBuild() {
  closeHandle(predecessor_);
  closeHandle(successor_);
  closeHandle(upEvent_);
}

bool Win32OwnBuild::startSuccessor(const std::filesystem::path& build) {
  const std::wstring eventName = unguessableEventName();
  if (eventName.empty()) return false;
  upEvent_ = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  if (!upEvent_ || GetLastError() == ERROR_ALREADY_EXISTS) {
    closeHandle(upEvent_);
    return false;
  }
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(kHandOverVariable, id.c_str());
  SetEnvironmentVariableW(kUpEventVariable, eventName.c_str());
  std::wstring commandLine = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(build.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &started);
  SetEnvironmentVariableW(kHandOverVariable, nullptr);
  SetEnvironmentVariableW(kUpEventVariable, nullptr);
  if (!ok) {
    closeHandle(upEvent_);
    return false;
  }
  CloseHandle(started.hThread);
  successor_ = started.hProcess;
  return true;
}

bool Win32OwnBuild::awaitSuccessor() {
  if (!successor_ || !upEvent_) return false;
  // One launcher window in sight: the successor's.
  if (window_) ShowWindow(window_, SW_HIDE);
  const ULONGLONG deadline = GetTickCount64() + kSuccessorBound;
  const HANDLE waited[] = {upEvent_, successor_};
  bool up = false;
  for (bool waiting = true; waiting;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD woken = MsgWaitForMultipleObjects(2, waited, FALSE, left, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) {
      up = true;
      break;
    }
    if (woken != WAIT_OBJECT_0 + 2) break;  // the successor ended, the bound passed, or a failure
    // The window's messages are handled meanwhile; a quit ends the wait and is left for the main loop.
    MSG msg;
    while (waiting && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        waiting = false;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (up) return true;
  endSuccessor();
  if (window_) ShowWindow(window_, SW_SHOW);
  return false;
}

void Win32OwnBuild::endSuccessor() {
  // A successor that is up just now waits for this process before it moves:
  // ended here, it never takes the program file's place.
  if (WaitForSingleObject(successor_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(successor_, 1);
    WaitForSingleObject(successor_, kSuccessorEndWait);
  }
  closeHandle(successor_);
  closeHandle(upEvent_);
}

void Win32OwnBuild::cameUp() {
  if (!handedOver_ || cameUp_) return;
  cameUp_ = true;
  // A predecessor of an earlier release names no event: it ended without waiting.
  if (!upEventName_.empty()) {
    if (HANDLE up = OpenEventW(EVENT_MODIFY_STATE, FALSE, upEventName_.c_str())) {
      SetEvent(up);
      CloseHandle(up);
    }
  }
  if (predecessor_) WaitForSingleObject(predecessor_, kPredecessorWait);
  closeHandle(predecessor_);
  if (runningFrom_.empty()) return;
  const std::wstring running = runningFrom_.wstring();
  const std::wstring target = file_.wstring();
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    if (MoveFileExW(running.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    Sleep(100);
  }
}

}  // namespace win32
