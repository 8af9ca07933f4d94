// What the controller shows in the main window. Every caption change repaints
// the label at once, before the caller goes on.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class Label { wl_totalupdate, wsituacao, wl_perc };
enum class ProgressBar { UpDate, UpDateTotal };

class View {
 public:
  virtual ~View() = default;
  // Borderless, with the window's own colour as the transparent colour key.
  virtual void applyWindowStyle() = 0;
  // Background (brush) and bar colour of a progress bar, as RGB colour references.
  virtual void setProgressColours(ProgressBar bar, std::uint32_t background, std::uint32_t barColour) = 0;
  virtual void setCaption(Label label, const std::string& text) = 0;
  virtual void setProgressMax(ProgressBar bar, std::int64_t max) = 0;
  virtual void setProgressPosition(ProgressBar bar, std::int64_t position) = 0;
  virtual void setPlayVisible(bool visible) = 0;
  // The title of the application: its taskbar entry and its message boxes.
  virtual void setApplicationTitle(const std::string& title) = 0;
  // Closes the main window, which ends the event loop.
  virtual void closeMainWindow() = 0;
  // Moves the main window's left and top edges by the given amounts.
  virtual void moveWindowBy(std::int32_t dx, std::int32_t dy) = 0;
  // Minimises the application: all its windows go, its taskbar button stays.
  virtual void minimizeApplication() = 0;
};

}  // namespace platform
