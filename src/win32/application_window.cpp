#include "win32/application_window.h"

#include "win32/resource_ids.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"LauncherApplication";

}  // namespace

ApplicationWindow::ApplicationWindow(HINSTANCE instance) {
  registerClass(kClassName, LoadIconW(instance, MAKEINTRESOURCEW(IDI_LAUNCHER)));
  // Zero size at the screen's centre: only its taskbar button is ever seen.
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
  createWindow(0, kClassName, L"", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
               RECT{x, y, x, y}, nullptr);
  ShowWindow(window_, SW_SHOWNOACTIVATE);
}

ApplicationWindow::~ApplicationWindow() { destroyWindow(); }

void ApplicationWindow::setTitle(const std::string& title) { SetWindowTextW(window_, widen(title).c_str()); }

void ApplicationWindow::minimize() {
  if (IsIconic(window_)) return;
  if (!IsWindowVisible(window_)) {
    // Minimising would show it again: with the taskbar button switched off,
    // only the main window goes, and the button stays off when it comes back.
    if (main_ != nullptr) ShowWindow(main_, SW_HIDE);
    return;
  }
  ShowWindow(window_, SW_MINIMIZE);
}

bool ApplicationWindow::minimized() const { return IsIconic(window_) != FALSE; }

void ApplicationWindow::restore() { ShowWindow(window_, SW_RESTORE); }

bool ApplicationWindow::visible() const { return IsWindowVisible(window_) != FALSE; }

void ApplicationWindow::show() {
  // Hidden while minimised (the launcher in the tray), it comes back as a
  // minimised button: shown any other way it would be restored without its
  // main window, and a click on the button would then bring nothing back.
  ShowWindow(window_, IsIconic(window_) ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
}

void ApplicationWindow::hide() { ShowWindow(window_, SW_HIDE); }

LRESULT ApplicationWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The taskbar button restores the launcher: its main window comes back with it.
      if ((wParam & 0xFFF0) == SC_RESTORE) {
        DefWindowProcW(window_, message, wParam, lParam);
        if (main_ != nullptr) {
          if (IsIconic(main_)) ShowWindow(main_, SW_RESTORE);
          ShowWindow(main_, SW_SHOW);
        }
        return 0;
      }
      if ((wParam & 0xFFF0) == SC_CLOSE && main_ != nullptr) {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // The keyboard belongs to the main window.
      if (main_ != nullptr && IsWindowVisible(main_) && IsWindowEnabled(main_)) SetFocus(main_);
      return 0;
    case WM_CLOSE:
      if (main_ != nullptr) PostMessageW(main_, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace win32
