#include "update/download_budget.h"

#include <algorithm>
#include <chrono>

namespace update {

namespace {

// The longest a waiter goes without looking at its stop token. Waiters are
// woken by every change of the budget; a stop is seen at the next look, not
// through a stop callback: with the Windows toolchain's library a callback's
// destructor can wait for ever when another thread runs the callback.
constexpr auto kStopLook = std::chrono::milliseconds(100);

}  // namespace

void DownloadBudget::setRate(std::uint64_t bytesPerSecond) {
  {
    std::lock_guard lock(mutex_);
    schedule_.setRate(bytesPerSecond);
  }
  changed_.notifyAll();
}

std::uint64_t DownloadBudget::rate() const {
  std::lock_guard lock(mutex_);
  return schedule_.rate();
}

void DownloadBudget::pause() {
  std::lock_guard lock(mutex_);
  schedule_.pause();
}

void DownloadBudget::resume() {
  {
    std::lock_guard lock(mutex_);
    schedule_.resume();
  }
  changed_.notifyAll();
}

bool DownloadBudget::paused() const {
  std::lock_guard lock(mutex_);
  return schedule_.paused();
}

std::size_t DownloadBudget::pieceBytes() const {
  std::lock_guard lock(mutex_);
  return schedule_.pieceBytes();
}

bool DownloadBudget::take(std::size_t bytes, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop.stop_requested()) return false;
    const auto now = RateSchedule::Clock::now();
    const auto retry = schedule_.claim(bytes, now);
    if (!retry) return true;
    changed_.waitFor(lock, std::chrono::ceil<std::chrono::milliseconds>(std::min(*retry, now + kStopLook) - now));
  }
}

}  // namespace update
