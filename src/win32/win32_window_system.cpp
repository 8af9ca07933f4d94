/*
 * Answers window queries on raw window handles, converting platform::WindowHandle to HWND and back
 * by reinterpret casts. Texts are converted between narrow and wide text, and the find calls
 * return a null handle when no window matches.
 */
#include "win32/win32_window_system.h"

#include <windows.h>

#include <memory>

#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr int kTitleBuffer = 260;
constexpr DWORD kModulePathBuffer = 1024;

HWND hwnd(platform::WindowHandle w) { return reinterpret_cast<HWND>(w); }
platform::WindowHandle handleOf(HWND h) { return reinterpret_cast<platform::WindowHandle>(h); }

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// This is EnumWindows's callback. The LPARAM carries the address of the caller's std::function,
// which stays valid because EnumWindows returns only when the enumeration is done. When visit
// returns false, the enumeration stops.
BOOL CALLBACK visitOne(HWND h, LPARAM visit) {
  return (*reinterpret_cast<const std::function<bool(platform::WindowHandle)>*>(visit))(handleOf(h)) ? TRUE : FALSE;
}

}  // namespace

void Win32WindowSystem::forEachTopLevelWindow(const std::function<bool(platform::WindowHandle)>& visit) {
  EnumWindows(&visitOne, reinterpret_cast<LPARAM>(&visit));
}

bool Win32WindowSystem::isVisible(platform::WindowHandle w) { return IsWindowVisible(hwnd(w)) != FALSE; }

bool Win32WindowSystem::hasOwner(platform::WindowHandle w) { return GetWindow(hwnd(w), GW_OWNER) != nullptr; }

std::string Win32WindowSystem::title(platform::WindowHandle w) {
  wchar_t buffer[kTitleBuffer];
  // A title longer than 259 characters is cut to fit the 260-character buffer; an empty title or a
  // failure gives an empty string.
  const int n = GetWindowTextW(hwnd(w), buffer, kTitleBuffer);
  return narrow(std::wstring_view(buffer, static_cast<std::size_t>(n > 0 ? n : 0)));
}

std::string Win32WindowSystem::modulePath(platform::WindowHandle w) {
  DWORD pid = 0;
  if (GetWindowThreadProcessId(hwnd(w), &pid) == 0) return {};
  // Limited query access is all the image name needs, and is granted for
  // processes that refuse all access.
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // OwnedHandle closes the process handle on every return path below.
  if (!process) return {};
  wchar_t buffer[kModulePathBuffer];
  DWORD size = kModulePathBuffer;
  // On success, size holds the number of characters written, without the terminator; an image path
  // too long for 1024 characters fails and gives an empty string.
  if (!QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) return {};
  return narrow(std::wstring_view(buffer, size));
}

platform::WindowHandle Win32WindowSystem::findByTitle(const std::string& title) {
  return handleOf(FindWindowW(nullptr, widen(title).c_str()));
}

platform::WindowHandle Win32WindowSystem::findByClass(const std::string& className) {
  return handleOf(FindWindowW(widen(className).c_str(), nullptr));
}

void Win32WindowSystem::setTitle(platform::WindowHandle w, const std::string& title) {
  SetWindowTextW(hwnd(w), widen(title).c_str());
}

void Win32WindowSystem::sendMessage(platform::WindowHandle w, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  // SendMessageW waits until the target window has handled the message; its result is dropped.
  SendMessageW(hwnd(w), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

}  // namespace win32
