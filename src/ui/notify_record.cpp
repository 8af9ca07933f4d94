/*
 * Fills the tray icon's notification records, cutting each text with cut to its field's limit: 127
 * for the tooltip, 255 for balloon text and 63 for its title.
 */
#include "ui/notify_record.h"

namespace ui {

namespace {

std::string cut(std::string_view text, std::size_t max) { return std::string(text.substr(0, max)); }

}  // namespace

std::string trayTip(std::string_view hint, bool showHint) { return showHint ? cut(hint, 127) : std::string(); }

NotifyRecord hideBalloonRecord(std::string_view tip) {
  NotifyRecord r;
  r.flags = kNotifyBaseFlags | kNifInfo;
  r.tip = cut(tip, 127);
  return r;
}

NotifyRecord balloonRecord(std::string_view tip, std::string_view title, std::string_view text,
                           platform::BalloonIcon icon, std::uint8_t seconds) {
  NotifyRecord r;
  r.flags = kNotifyBaseFlags | kNifInfo;
  r.tip = cut(tip, 127);
  r.info = cut(text, 255);
  r.infoTitle = cut(title, 63);
  // Whole seconds to milliseconds: 10 gives 10000, and the largest, 255, gives 255000.
  r.timeoutMs = std::uint32_t{seconds} * 1000u;
  r.infoFlags = static_cast<std::uint32_t>(icon);
  return r;
}

}  // namespace ui
