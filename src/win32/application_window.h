// The application window: a hidden-looking zero-size top-level window that
// carries the launcher's taskbar button and title and owns the main window.
// Hiding it removes the taskbar button; minimising it takes every window of
// the launcher away.
#pragma once

#include <windows.h>

#include <string>

#include "win32/window_object.h"

namespace win32 {

class ApplicationWindow : private WindowObject {
 public:
  explicit ApplicationWindow(HINSTANCE instance);
  ~ApplicationWindow();
  HWND handle() const { return window_; }
  // The window whose place it stands in (shown again when restored, given the focus).
  void setMainWindow(HWND main) { main_ = main; }
  void setTitle(const std::string& title);

  void minimize();
  bool minimized() const;
  void restore();
  bool visible() const;
  void show();
  void hide();

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;

  HWND main_ = nullptr;
};

}  // namespace win32
