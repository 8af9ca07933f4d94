// The densities the tray icon is drawn at, under Wine: the system's small
// icon size at each density, as the portable rule gives it where the system
// has no call for it.
#include "win32/dpi.h"

#include <gtest/gtest.h>

#include "ui/dpi_scale.h"

namespace {

TEST(Dpi, TheSmallIconSizeIsTheSystemsAtEachDensity) {
  for (const unsigned dpi : {96u, 120u, 144u, 168u, 192u, 240u, 288u}) {
    EXPECT_EQ(win32::smallIconSize(dpi), ui::smallIconSize(dpi)) << dpi << " dpi";
  }
}

}  // namespace
