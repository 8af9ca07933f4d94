// PopupMenu1: the launcher's menu, shared by the tray icon and the skin's
// context menu.
#pragma once

#include <windows.h>

class Tflauncher;

namespace win32 {

class LauncherMenu {
 public:
  LauncherMenu();
  ~LauncherMenu();
  LauncherMenu(const LauncherMenu&) = delete;
  LauncherMenu& operator=(const LauncherMenu&) = delete;

  // Pops the menu up at the screen point `at`, owned by `owner`, and once it has
  // closed runs the chosen item's handler on `controller` (when there is one).
  void popup(POINT at, HWND owner, Tflauncher* controller) const;

 private:
  HMENU menu_ = nullptr;
};

}  // namespace win32
