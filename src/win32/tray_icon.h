// TrayIcon: the launcher's icon in the notification area, with its tooltip,
// balloons and menu, and the hiding of the main window to it. Added when it
// is made (before start-up can show a message), added again when the shell
// restarts, removed when it goes. Drawn for the primary monitor's density,
// and drawn again when that changes while the launcher runs.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "platform/tray.h"
#include "ui/notify_record.h"
#include "win32/application_window.h"
#include "win32/window_object.h"

namespace win32 {

class TrayIcon : public platform::Tray, private WindowObject {
 public:
  // Pops the launcher's menu up at a screen point, owned by the given window;
  // returns when the menu has closed.
  using PopupMenu = std::function<void(POINT at, HWND owner)>;

  TrayIcon(ApplicationWindow& application, HWND mainWindow, std::string hint, PopupMenu popup);
  ~TrayIcon() override;
  bool ShowBalloon(const std::string& title, const std::string& text, platform::BalloonIcon icon,
                   std::uint8_t seconds) override;
  void HideMainWindow() override;
  void ShowMainWindow() override;
  void HideTaskbarButton() override;
  void ShowTaskbarButton() override;
  bool taskbarButtonVisible() const override;
  bool mainWindowHidden() const override { return !IsWindowVisible(main_); }

  HWND handlerWindow() const { return window_; }

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void onIconMouse(UINT action);
  void popUpMenu();
  // Adds the icon and asks the shell for WM_CONTEXTMENU from the keyboard;
  // false when the shell did not take it (it has the icon already, say).
  bool addIcon();
  // Loads the icon at the size of the system's small icons at `dpi` when the
  // one loaded has another size; true when it did.
  bool loadIcon(unsigned dpi);
  // Follows a density that may have changed: the icon drawn for it replaces
  // the one the shell shows.
  void followDensity(unsigned dpi);
  // Shows the icon loaded now in place of the one the shell has.
  void changeIcon();
  BOOL send(DWORD command, const ui::NotifyRecord& record);

  ApplicationWindow& application_;
  HWND main_;
  std::string hint_;
  PopupMenu popup_;
  HICON icon_ = nullptr;
  int iconSize_ = 0;  // the loaded icon's width and height
  UINT taskbarCreated_ = 0;
  // A right click's release came last: the WM_CONTEXTMENU the shell sends for
  // it does not open the menu a second time.
  bool afterRightClick_ = false;
};

}  // namespace win32
