#include "ui/picture_resize.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ui::PngImage rgba(int w, int h, const std::vector<ui::Rgba>& pixels) {
  std::vector<std::uint8_t> samples;
  for (const ui::Rgba& p : pixels) samples.insert(samples.end(), {p.r, p.g, p.b, p.a});
  return ui::PngImage(w, h, ui::PngColourType::TruecolourAlpha, samples);
}

// Equal within a unit a channel: an even split of 255 may round either way.
testing::AssertionResult nearly(const ui::Rgba& a, const ui::Rgba& b) {
  const int channels[][2] = {{a.r, b.r}, {a.g, b.g}, {a.b, b.b}, {a.a, b.a}};
  for (const auto& c : channels) {
    if (c[0] - c[1] > 1 || c[1] - c[0] > 1) {
      return testing::AssertionFailure() << int{a.r} << "," << int{a.g} << "," << int{a.b} << "," << int{a.a};
    }
  }
  return testing::AssertionSuccess();
}

constexpr ui::Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 255, 0, 0};

TEST(PictureResize, HalvingAveragesEachSquareAndClearPixelsLendNoColour) {
  // Red and blue halves, then a red pixel beside three clear green ones.
  const ui::PngImage picture = rgba(4, 2, {kRed, kBlue, kRed, kClear, kRed, kBlue, kClear, kClear});
  const ui::PngImage half = ui::resizedPicture(picture, 2, 1);
  ASSERT_EQ(half.width(), 2);
  ASSERT_EQ(half.height(), 1);
  EXPECT_TRUE(nearly(half.pixel(0, 0), ui::Rgba{128, 0, 128, 255}));
  EXPECT_EQ(half.pixel(1, 0), (ui::Rgba{255, 0, 0, 64}));  // a quarter covered, still pure red
}

TEST(PictureResize, ThreeQuartersWeighsThePixelsByTheAreaTheyCover) {
  // 4 to 3: the middle new pixel takes the second and third old ones half each.
  const ui::PngImage row = rgba(4, 1, {kRed, kRed, kBlue, kBlue});
  const ui::PngImage smaller = ui::resizedPicture(row, 3, 1);
  EXPECT_EQ(smaller.pixel(0, 0), kRed);
  EXPECT_TRUE(nearly(smaller.pixel(1, 0), ui::Rgba{128, 0, 128, 255}));
  EXPECT_EQ(smaller.pixel(2, 0), kBlue);
}

TEST(PictureResize, EveryNewRowAveragesTheOldRowsItCoversAllTheWayDown) {
  // A column of twelve greys, 20 apart: each new row is the mean of the old
  // rows under it, weighed by how much of each it covers, down to the last.
  std::vector<ui::Rgba> column;
  for (int row = 0; row < 12; ++row) {
    const auto grey = static_cast<std::uint8_t>(20 * row);
    column.push_back({grey, grey, grey, 255});
  }
  const ui::PngImage picture = rgba(1, 12, column);
  struct Case {
    int height;
    std::vector<int> greys;
  } cases[] = {
      {4, {20, 80, 140, 200}},                   // three rows each
      {8, {7, 33, 67, 93, 127, 153, 187, 213}},  // a row and a half each
      {12, {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220}},
      {1, {110}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const ui::PngImage resized = ui::resizedPicture(picture, 1, c.height);
    ASSERT_EQ(resized.height(), c.height);
    for (int row = 0; row < c.height; ++row) {
      const auto grey = static_cast<std::uint8_t>(c.greys[static_cast<std::size_t>(row)]);
      EXPECT_TRUE(nearly(resized.pixel(0, row), ui::Rgba{grey, grey, grey, 255})) << "row " << row;
    }
  }
}

TEST(PictureResize, TheSameSizeKeepsEveryPixelAndGrowingRepeatsThem) {
  const ui::PngImage picture = rgba(2, 1, {kRed, ui::Rgba{10, 20, 30, 40}});
  const ui::PngImage same = ui::resizedPicture(picture, 2, 1);
  EXPECT_EQ(same.pixel(0, 0), kRed);
  EXPECT_EQ(same.pixel(1, 0), (ui::Rgba{10, 20, 30, 40}));
  const ui::PngImage doubled = ui::resizedPicture(picture, 4, 2);
  EXPECT_EQ(doubled.pixel(1, 1), kRed);
  EXPECT_EQ(doubled.pixel(2, 0), (ui::Rgba{10, 20, 30, 40}));
  EXPECT_TRUE(ui::resizedPicture(ui::PngImage(), 3, 3).empty());
}

}  // namespace
