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
