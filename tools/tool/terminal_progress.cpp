#include "tool/terminal_progress.h"

#include <string>

namespace tool {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }
}  // namespace

void TerminalProgress::begin(std::size_t files, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  files_ = files;
  bytes_ = bytes;
  drawLocked(true);
}

void TerminalProgress::advance(std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  bytesDone_ += bytes;
  drawLocked(false);
}

void TerminalProgress::fileDone() {
  const std::lock_guard lock(mutex_);
  ++filesDone_;
  drawLocked(false);
}

void TerminalProgress::end() {
  const std::lock_guard lock(mutex_);
  drawLocked(true);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void TerminalProgress::drawLocked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const double fraction = bytes_ == 0 ? (files_ == 0 ? 1.0 : static_cast<double>(filesDone_) / static_cast<double>(files_))
                                      : static_cast<double>(bytesDone_) / static_cast<double>(bytes_);
  const int filled = static_cast<int>(fraction * kBarWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kBarWidth - filled), '-');
  std::fprintf(out_, "\r[%s] %3d%%  %.1f/%.1f MB  %zu/%zu files", bar.c_str(), static_cast<int>(fraction * 100),
               megabytes(bytesDone_), megabytes(bytes_), filesDone_, files_);
  std::fflush(out_);
}

}  // namespace tool
