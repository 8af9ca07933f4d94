#include "ui/dpi_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(DpiScale, LengthsRoundToTheNearestAndHalvesToEvenAsTheArtworkIsSized) {
  struct Case {
    unsigned dpi;
    int design, screen;
  } cases[] = {
      {96, 463, 463},   {96, -1, -1},    {0, 666, 666},                      // 100%, and a dpi the system could not give
      {144, 666, 999},  {144, 463, 694}, {144, 75, 112}, {144, 81, 122},    // halves go to the even neighbour
      {144, -1, -2},    {144, 11, 16},   {192, 463, 926}, {192, -1, -2},
      {120, 613, 766},  {120, 17, 21},   {168, 42, 74},   {288, 11, 33},   // 125%, 175%, 300%
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.design);
    EXPECT_EQ(ui::DpiScale(c.dpi).px(c.design), c.screen);
  }
}

// The tray icon's size at each density (the system's own metric where it has
// one: tests/win32 checks that the two agree).
TEST(DpiScale, SmallIconsGrowWithTheDensityAsTheSystemsMetricDoes) {
  const struct {
    unsigned dpi;
    int size;
  } cases[] = {{0, 16}, {96, 16}, {120, 20}, {144, 24}, {168, 28}, {192, 32}, {240, 40}, {288, 48}};
  for (const auto& c : cases) EXPECT_EQ(ui::smallIconSize(c.dpi), c.size) << c.dpi << " dpi";
}

}  // namespace
