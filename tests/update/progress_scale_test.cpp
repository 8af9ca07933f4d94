#include <gtest/gtest.h>

#include <cstdint>

#include "update/progress_scale.h"

namespace {

TEST(ProgressScale, FitsAnyTotalIntoASigned32BitBar) {
  constexpr std::int64_t kInt32Max = INT32_MAX;
  struct Case {
    std::int64_t maximum, position;
    std::int32_t barMaximum, barPosition;
    int shift;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {1572864, 524288, 1572864, 524288, 0},
      {kInt32Max, kInt32Max, INT32_MAX, INT32_MAX, 0},  // exact up to the limit
      {kInt32Max + 1, kInt32Max + 1, 1073741824, 1073741824, 1},
      {kInt32Max + 1, 1, 1073741824, 0, 1},
      {4294967296, 2147483648, 1073741824, 536870912, 2},
      {INT64_MAX, INT64_MAX, INT32_MAX, INT32_MAX, 32},
      {100, 150, 100, 100, 0},   // past the end is held at the end
      {100, -5, 100, 0, 0},      // before the start at the start
      {-10, 5, 0, 0, 0},         // a negative total gives an empty bar
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    const update::ProgressScale scale(c.maximum);
    EXPECT_EQ(scale.barMaximum(), c.barMaximum);
    EXPECT_EQ(scale.barPosition(c.position), c.barPosition);
    EXPECT_EQ(scale.shift(), c.shift);
    EXPECT_LE(scale.barPosition(c.position), scale.barMaximum());
  }
}

}  // namespace
