// The texts and numbers of the notification-area record as the tray icon
// sends them: the tooltip, and a balloon's text, title, timeout and icon,
// cut to the record's fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tray.h"

namespace ui {

inline constexpr std::uint32_t kNifMessage = 0x1, kNifIcon = 0x2, kNifTip = 0x4, kNifInfo = 0x10;
inline constexpr std::uint32_t kNotifyBaseFlags = kNifMessage | kNifIcon | kNifTip;
inline constexpr std::uint32_t kTrayCallbackMessage = 0x400 + 1024;  // WM_USER + 1024

struct NotifyRecord {
  std::uint32_t flags = kNotifyBaseFlags;
  std::string tip;        // at most 127 characters
  std::string info;       // balloon text, at most 255
  std::string infoTitle;  // balloon title, at most 63
  std::uint32_t timeoutMs = 0;
  std::uint32_t infoFlags = 0;  // NIIF_NONE ... NIIF_USER
  bool operator==(const NotifyRecord&) const = default;
};

// The tooltip as passed on: the hint when hints are shown, else empty.
std::string trayTip(std::string_view hint, bool showHint);
// The record that removes any balloon of the icon.
NotifyRecord hideBalloonRecord(std::string_view tip);
// The record that shows a balloon.
NotifyRecord balloonRecord(std::string_view tip, std::string_view title, std::string_view text,
                           platform::BalloonIcon icon, std::uint8_t seconds);

}  // namespace ui
