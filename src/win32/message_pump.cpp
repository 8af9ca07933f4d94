/*
 * Implements the sliced wait and the queue drain. Each turn waits on the event or on input for up
 * to 250 ms, or less near the timeout, then empties the queue through the filter before
 * TranslateMessage and DispatchMessageW. WM_QUIT is never dispatched; it is held and posted again
 * so that the caller's own loop still ends.
 */
#include "win32/message_pump.h"

#include <algorithm>

namespace win32 {

bool waitPumpingMessages(HANDLE event, const MessageFilter& filter, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  bool quit = false;
  int quitCode = 0;
  bool signalled = false;
  for (;;) {
    DWORD slice = 250;
    if (timeoutMs != INFINITE) {
      const ULONGLONG waited = GetTickCount64() - start;
      if (waited >= timeoutMs) break;
      // Example: with a 600 ms timeout and 480 ms gone, this slice is 120 ms.
      slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, timeoutMs - waited));
    }
    // MWMO_INPUTAVAILABLE also wakes for input that was already queued; WAIT_FAILED ends the wait
    // and returns false.
    const DWORD rc = MsgWaitForMultipleObjectsEx(1, &event, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (rc == WAIT_OBJECT_0 || rc == WAIT_FAILED) {
      signalled = rc == WAIT_OBJECT_0;
      break;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        // The drain goes on after a quit, so later messages are still dispatched; only the last
        // quit code is kept.
        continue;
      }
      if (filter && filter(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (quit) PostQuitMessage(quitCode);
  return signalled;
}

void processPendingMessages(const MessageFilter& filter) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (filter && filter(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void nameThisThread(const wchar_t* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up at run time so the program still loads where kernel32 lacks the function; the static
  // resolves it once per process.
  static const auto setDescription = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription != nullptr) setDescription(GetCurrentThread(), name);
}

}  // namespace win32
