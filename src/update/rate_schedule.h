// The pace of a download budget in plain time points: when the next bytes may
// pass under a cap that can change, and a pause. No clock and no waiting, so
// that its callers choose both (the budget the steady clock, tests their own).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace update {

class RateSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // Unused time a cap may make up at once: a waiter woken late loses no pace,
  // and a burst stays a tenth of a second of the cap.
  static constexpr std::chrono::milliseconds kBurst{100};
  // The smallest slice bytes are passed in under a cap.
  static constexpr std::size_t kMinPiece = 1024;

  // Bytes a second; 0: no cap. Holds for every claim from now on.
  void setRate(std::uint64_t bytesPerSecond) { rate_ = bytesPerSecond; }
  std::uint64_t rate() const { return rate_; }
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  bool paused() const { return paused_; }

  // The most bytes one claim should be for: an eighth of a second of the cap,
  // so that a lower cap or a pause holds for the rest of a large block.
  std::size_t pieceBytes() const;

  // Claims `bytes` at `now` when the budget has room for them (nothing
  // returned); otherwise returns when to ask again, TimePoint::max() while paused.
  std::optional<TimePoint> claim(std::size_t bytes, TimePoint now);

 private:
  std::uint64_t rate_ = 0;
  bool paused_ = false;
  TimePoint free_{};  // when the bytes claimed so far have been paid for
};

}  // namespace update
