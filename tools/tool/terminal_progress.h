// The progress bar publish draws on a terminal's standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "tool/publisher.h"

namespace tool {

// Redraws one line at most ten times a second, from whichever compressing
// thread reports progress; the last drawing stays on the terminal.
class TerminalProgress : public PublishProgress {
 public:
  explicit TerminalProgress(std::FILE* out) : out_(out) {}

  void begin(std::size_t files, std::uint64_t bytes) override;
  void advance(std::uint64_t bytes) override;
  void fileDone() override;
  void end() override;

 private:
  void drawLocked(bool force);

  std::FILE* out_;
  std::mutex mutex_;
  std::size_t files_ = 0;
  std::size_t filesDone_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace tool
