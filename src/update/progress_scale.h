// Mapping 64-bit byte counts onto a progress bar whose range is a signed
// 32-bit number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace update {

// Counts are divided by the smallest power of two that brings the maximum
// within INT32_MAX, so bars of up to 2 GiB keep their exact byte counts.
class ProgressScale {
 public:
  // A negative maximum (no length announced, a list with negative sizes) gives an empty bar.
  constexpr explicit ProgressScale(std::int64_t maximum) : maximum_(std::max<std::int64_t>(maximum, 0)) {
    while ((maximum_ >> shift_) > kBarLimit) ++shift_;
  }

  constexpr std::int32_t barMaximum() const { return static_cast<std::int32_t>(maximum_ >> shift_); }

  // Positions outside 0 to the maximum are held at its ends.
  constexpr std::int32_t barPosition(std::int64_t position) const {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, maximum_) >> shift_);
  }

  constexpr int shift() const { return shift_; }
  constexpr std::int64_t maximum() const { return maximum_; }

 private:
  static constexpr std::int64_t kBarLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t maximum_;
  int shift_ = 0;
};

}  // namespace update
