// Lengths on screens of any density. The window is laid out in the pixels of
// a 96 dpi screen (100%) and drawn in the pixels of the screen it is on.
#pragma once

#include <cstdint>

namespace ui {

inline constexpr unsigned kDesignDpi = 96;

class DpiScale {
 public:
  constexpr DpiScale() = default;
  // 0, what a system without the call reports, stands for 96.
  constexpr explicit DpiScale(unsigned dpi) : dpi_(dpi == 0 ? kDesignDpi : dpi) {}

  constexpr unsigned dpi() const { return dpi_; }
  // `design` pixels of a 96 dpi screen in this screen's pixels: rounded to the
  // nearest, a half to the even neighbour, as the artwork generator sizes its
  // pictures, so that a control sized here is exactly its picture's size.
  constexpr int px(int design) const {
    const std::int64_t n = std::int64_t{design} * dpi_;
    std::int64_t q = n / kDesignDpi;
    if (n % kDesignDpi != 0 && n < 0) --q;  // floor
    const std::int64_t twiceRest = 2 * (n - q * kDesignDpi);
    if (twiceRest > kDesignDpi || (twiceRest == kDesignDpi && q % 2 != 0)) ++q;
    return static_cast<int>(q);
  }

  constexpr bool operator==(const DpiScale&) const = default;

 private:
  unsigned dpi_ = kDesignDpi;
};

// The system's small icon, the notification area's, is 16 pixels at 96 dpi
// and grows with the density as the system's metrics do.
inline constexpr int kDesignSmallIcon = 16;
constexpr int smallIconSize(unsigned dpi) { return DpiScale(dpi).px(kDesignSmallIcon); }

}  // namespace ui
