#include "ui/picture_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureScale, AScreenTakesTheNearestDrawingAtOrAboveItsScale) {
  struct Case {
    unsigned dpi;
    int percent;
  } cases[] = {{72, 100}, {96, 100}, {97, 150}, {120, 150}, {144, 150}, {145, 200}, {192, 200}, {288, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(ui::pictureScaleFor(c.dpi), c.percent);
  }
  EXPECT_EQ(ui::scaledPictureId(100, 96), 100);
  EXPECT_EQ(ui::scaledPictureId(100, 120), 1100);
  EXPECT_EQ(ui::scaledPictureId(100, 192), 2100);
}

}  // namespace
