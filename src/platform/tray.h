// The notification-area icon and what it does with the main window: balloons,
// hiding to the tray and back, and the launcher's taskbar button.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class BalloonIcon : std::uint8_t { none, info, warning, error, user };

class Tray {
 public:
  virtual ~Tray() = default;
  // Replaces any balloon of the icon; true when the shell took it. A click on
  // the balloon brings the main window back.
  virtual bool ShowBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                           std::uint8_t seconds) = 0;
  // Main window and taskbar button gone; only the icon stays.
  virtual void HideMainWindow() = 0;
  // Restores a minimised application, shows the main window and brings it to
  // the foreground. A taskbar button switched off stays off.
  virtual void ShowMainWindow() = 0;
  virtual void HideTaskbarButton() = 0;
  virtual void ShowTaskbarButton() = 0;
  // Whether the application window, which carries the taskbar button, is visible.
  virtual bool taskbarButtonVisible() const = 0;
  // Whether the main window is hidden (in the tray).
  virtual bool mainWindowHidden() const = 0;
};

}  // namespace platform
