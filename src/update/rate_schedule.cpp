#include "update/rate_schedule.h"

#include <algorithm>
#include <limits>

namespace update {

std::size_t RateSchedule::pieceBytes() const {
  if (rate_ == 0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(std::max<std::uint64_t>(kMinPiece, rate_ / 8));
}

std::optional<RateSchedule::TimePoint> RateSchedule::claim(std::size_t bytes, TimePoint now) {
  if (paused_) return TimePoint::max();
  if (rate_ == 0) return std::nullopt;
  const TimePoint start = std::max(free_, now - kBurst);
  if (start > now) return start;
  // Bytes beyond the room are paid for by the next claims: a block is never held back whole.
  const double seconds = static_cast<double>(bytes) / static_cast<double>(rate_);
  free_ = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  return std::nullopt;
}

}  // namespace update
