// TerminalView: the launcher window's status lines and progress bars on a
// terminal. On a terminal the block of four lines is redrawn in place; on a
// pipe or file the status lines are written as they change.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "platform/view.h"

namespace headless {

class TerminalView : public platform::View {
 public:
  // `interactive`: redraw in place (a terminal `columns` wide).
  TerminalView(std::FILE* out, bool interactive, int columns);

  void applyWindowStyle() override {}
  void setProgressColours(platform::ProgressBar, std::uint32_t, std::uint32_t) override {}
  void setCaption(platform::Label label, const std::string& text) override;
  void setProgressMax(platform::ProgressBar bar, std::int64_t max) override;
  void setProgressPosition(platform::ProgressBar bar, std::int64_t position) override;
  void setPlayVisible(bool visible) override;
  void setApplicationTitle(const std::string&) override {}
  void closeMainWindow() override { closeRequested_ = true; }
  void moveWindowBy(std::int32_t, std::int32_t) override {}
  void minimizeApplication() override {}

  bool playVisible() const { return playVisible_; }
  bool closeRequested() const { return closeRequested_; }

  // Other text is about to be written: it goes below the block drawn so far.
  void makeRoom();
  // The last state stays on the terminal.
  void finish();

 private:
  struct Bar {
    std::int64_t max = 100;
    std::int64_t position = 0;
  };
  void draw(bool force);
  std::string barLine(const Bar& bar, const char* name) const;
  std::string fitted(const std::string& utf8) const;
  void writePlainFileLine(const std::string& utf8);

  std::FILE* out_;
  bool interactive_;
  std::size_t columns_;
  std::map<platform::Label, std::string> captions_;  // UTF-8
  Bar file_;
  Bar total_;
  bool playVisible_ = false;
  bool closeRequested_ = false;
  int linesDrawn_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::chrono::steady_clock::time_point lastFileLine_{};
};

}  // namespace headless
