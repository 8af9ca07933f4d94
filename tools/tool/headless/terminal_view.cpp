// Drawing the launcher's status on a terminal, or writing it to a log.
#include "tool/headless/terminal_view.h"

#include <algorithm>

#include "text/cp1252.h"

namespace headless {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// A log gets the file line of a transfer in progress at most this often.
constexpr auto kPlainProgressInterval = std::chrono::seconds(1);
constexpr std::size_t kBarWidth = 30;

}  // namespace

TerminalView::TerminalView(std::FILE* out, bool interactive, int columns)
    : out_(out), interactive_(interactive), columns_(static_cast<std::size_t>(std::max(columns, 20))) {}

void TerminalView::setCaption(platform::Label label, const std::string& text) {
  std::string utf8 = text::cp1252ToUtf8(text);
  if (interactive_) {
    captions_[label] = std::move(utf8);
    draw(false);
    return;
  }
  const bool changed = captions_[label] != utf8;
  captions_[label] = utf8;
  if (!changed) return;
  if (label == platform::Label::wl_totalupdate) {
    std::fprintf(out_, "%s\n", utf8.c_str());
    std::fflush(out_);
  } else if (label == platform::Label::wsituacao) {
    writePlainFileLine(utf8);
  }
}

void TerminalView::writePlainFileLine(const std::string& utf8) {
  // While a file arrives its line changes with every block: a log gets it now
  // and then, and always at the start and end of a transfer.
  const auto now = std::chrono::steady_clock::now();
  const bool inTransfer = file_.position > 0 && file_.position < file_.max;
  if (inTransfer && now - lastFileLine_ < kPlainProgressInterval) return;
  lastFileLine_ = now;
  std::fprintf(out_, "  %s\n", utf8.c_str());
  std::fflush(out_);
}

void TerminalView::setProgressMax(platform::ProgressBar bar, std::int64_t max) {
  (bar == platform::ProgressBar::UpDate ? file_ : total_).max = max;
  if (interactive_) draw(false);
}

void TerminalView::setProgressPosition(platform::ProgressBar bar, std::int64_t position) {
  (bar == platform::ProgressBar::UpDate ? file_ : total_).position = position;
  if (interactive_) draw(false);
}

void TerminalView::setPlayVisible(bool visible) {
  playVisible_ = visible;
  if (interactive_) draw(true);
}

void TerminalView::makeRoom() { linesDrawn_ = 0; }

void TerminalView::finish() {
  if (interactive_) draw(true);
}

std::string TerminalView::fitted(const std::string& utf8) const {
  // Cut at the terminal's width, counting characters, so that no line wraps
  // and the redraw stays in place.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (++characters > columns_ - 1) return utf8.substr(0, i);
  }
  return utf8;
}

std::string TerminalView::barLine(const Bar& bar, const char* name) const {
  const double fraction =
      bar.max > 0 ? std::clamp(static_cast<double>(bar.position) / static_cast<double>(bar.max), 0.0, 1.0) : 0.0;
  const auto filled = static_cast<std::size_t>(fraction * kBarWidth);
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " + percent + "  " + name;
}

void TerminalView::draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  std::string fileLine = captions_[platform::Label::wsituacao];
  const std::string& rate = captions_[platform::Label::wl_perc];
  if (!rate.empty()) fileLine += "  (" + rate + ")";
  const std::string lines[] = {captions_[platform::Label::wl_totalupdate], fileLine, barLine(file_, "file"),
                               barLine(total_, "total")};
  std::string block;
  if (linesDrawn_ > 0) block += "\x1b[" + std::to_string(linesDrawn_) + "A";  // back to the block's first line
  for (const std::string& line : lines) block += "\r\x1b[2K" + fitted(line) + "\n";
  std::fputs(block.c_str(), out_);
  std::fflush(out_);
  linesDrawn_ = static_cast<int>(std::size(lines));
}

}  // namespace headless
