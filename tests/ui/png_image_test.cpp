// PNG decoding against files encoded here with libpng, and the per-type pixel
// rules, premultiplied output and disabled pictures.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/png_image.h"

namespace ui {
void PrintTo(const Rgba& p, std::ostream* os) {
  *os << "rgba(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
}
}  // namespace ui

namespace {

using ui::PngColourType;
using ui::PngError;
using ui::PngImage;
using ui::Rgba;
using Bytes = std::vector<std::uint8_t>;

// What to encode: rows are given packed as the file stores them (big-endian
// 16-bit samples, sub-byte samples left-aligned).
struct PngFixture {
  png_uint_32 width = 1;
  png_uint_32 height = 1;
  int colourType = PNG_COLOR_TYPE_GRAY;
  int bitDepth = 8;
  bool interlaced = false;
  Bytes rows = {};
  std::vector<png_color> palette = {};
  Bytes paletteAlpha = {};
  std::optional<png_color_16> transparentColour = {};
};

void appendBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

// Only trivially destructible locals between setjmp and libpng's longjmp.
bool writePng(const PngFixture& f, png_bytepp rows, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendBytes, noFlush);
  png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colourType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.paletteAlpha.empty()) {
    png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()), nullptr);
  }
  if (f.transparentColour) png_set_tRNS(png, info, nullptr, 0, &*f.transparentColour);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

Bytes encode(const PngFixture& f) {
  Bytes rows = f.rows;
  const std::size_t stride = rows.size() / f.height;
  std::vector<png_bytep> rowPointers;
  for (std::size_t y = 0; y < f.height; ++y) rowPointers.push_back(rows.data() + y * stride);
  Bytes out;
  EXPECT_TRUE(writePng(f, rowPointers.data(), &out));
  return out;
}

std::vector<Rgba> allPixels(const PngImage& image) {
  std::vector<Rgba> pixels;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y));
  }
  return pixels;
}

Rgba grey(std::uint8_t v, std::uint8_t a = 255) { return {v, v, v, a}; }

// A pattern where every pixel differs, so a misplaced interlace pass shows.
Bytes rgbPattern(int width, int height) {
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rows.push_back(static_cast<std::uint8_t>(x * 30));
      rows.push_back(static_cast<std::uint8_t>(y * 40));
      rows.push_back(static_cast<std::uint8_t>(x + y * width));
    }
  }
  return rows;
}

std::vector<Rgba> rgbPatternPixels(int width, int height) {
  std::vector<Rgba> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back({static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 40),
                        static_cast<std::uint8_t>(x + y * width), 255});
    }
  }
  return pixels;
}

TEST(PngImage, DecodesEachColourTypeAndDepth) {
  const std::vector<png_color> fourColours{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
  struct Case {
    std::string name;
    PngFixture file;
    PngColourType type;
    Bytes samples;
    std::vector<Rgba> pixels;
  };
  const Case cases[] = {
      {"grey 8-bit", {.width = 3, .rows = {0, 100, 255}}, PngColourType::Grey, {0, 100, 255},
       {grey(0), grey(100), grey(255)}},
      {"grey+alpha 8-bit", {.width = 2, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {10, 20, 30, 255}},
       PngColourType::GreyAlpha, {10, 20, 30, 255}, {grey(10, 20), grey(30, 255)}},
      {"truecolour 8-bit", {.width = 2, .colourType = PNG_COLOR_TYPE_RGB, .rows = {1, 2, 3, 4, 5, 6}},
       PngColourType::Truecolour, {1, 2, 3, 4, 5, 6}, {{1, 2, 3, 255}, {4, 5, 6, 255}}},
      {"truecolour+alpha 8-bit",
       {.width = 2, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .rows = {1, 2, 3, 0, 4, 5, 6, 128}},
       PngColourType::TruecolourAlpha, {1, 2, 3, 0, 4, 5, 6, 128}, {{1, 2, 3, 0}, {4, 5, 6, 128}}},
      {"palette 8-bit without tRNS",
       {.width = 2, .colourType = PNG_COLOR_TYPE_PALETTE, .rows = {3, 0}, .palette = fourColours},
       PngColourType::Palette, {3, 0}, {{100, 110, 120, 255}, {10, 20, 30, 255}}},
      // The tRNS covers entries 0 and 1 only; 2 and 3 stay opaque.
      {"palette 4-bit, short tRNS",
       {.width = 4, .colourType = PNG_COLOR_TYPE_PALETTE, .bitDepth = 4, .rows = {0x10, 0x32},
        .palette = fourColours, .paletteAlpha = {0, 128}},
       PngColourType::Palette, {1, 0, 3, 2},
       {{40, 50, 60, 128}, {10, 20, 30, 0}, {100, 110, 120, 255}, {70, 80, 90, 255}}},
      {"palette 1-bit across a byte",
       {.width = 9, .colourType = PNG_COLOR_TYPE_PALETTE, .bitDepth = 1, .rows = {0b10010000, 0b10000000},
        .palette = {{0, 0, 0}, {255, 0, 0}}},
       PngColourType::Palette, {1, 0, 0, 1, 0, 0, 0, 0, 1},
       {{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255},
        {0, 0, 0, 255}, {0, 0, 0, 255}, {255, 0, 0, 255}}},
      {"grey 1-bit across a byte", {.width = 10, .bitDepth = 1, .rows = {0b10110000, 0b10000000}},
       PngColourType::Grey, {255, 0, 255, 255, 0, 0, 0, 0, 255, 0},
       {grey(255), grey(0), grey(255), grey(255), grey(0), grey(0), grey(0), grey(0), grey(255), grey(0)}},
      {"grey 2-bit", {.width = 4, .bitDepth = 2, .rows = {0b00011011}}, PngColourType::Grey, {0, 85, 170, 255},
       {grey(0), grey(85), grey(170), grey(255)}},
      // 0x12FF keeps its high byte: stripped, not scaled (that would give 0x13).
      {"grey 16-bit", {.width = 2, .bitDepth = 16, .rows = {0x12, 0xFF, 0xFF, 0x00}}, PngColourType::Grey,
       {0x12, 0xFF}, {grey(0x12), grey(0xFF)}},
      {"truecolour+alpha 16-bit",
       {.colourType = PNG_COLOR_TYPE_RGB_ALPHA, .bitDepth = 16, .rows = {0xAB, 0xCD, 0x01, 0x02, 0x7F, 0xFF, 0x80, 0x00}},
       PngColourType::TruecolourAlpha, {0xAB, 0x01, 0x7F, 0x80}, {{0xAB, 0x01, 0x7F, 0x80}}},
      {"grey 8-bit with tRNS", {.width = 3, .rows = {7, 8, 7}, .transparentColour = png_color_16{0, 0, 0, 0, 7}},
       PngColourType::GreyAlpha, {7, 0, 8, 255, 7, 0}, {grey(7, 0), grey(8), grey(7, 0)}},
      // The transparent grey is given on the 2-bit scale.
      {"grey 2-bit with tRNS",
       {.width = 4, .bitDepth = 2, .rows = {0b00011011}, .transparentColour = png_color_16{0, 0, 0, 0, 1}},
       PngColourType::GreyAlpha, {0, 255, 85, 0, 170, 255, 255, 255},
       {grey(0), grey(85, 0), grey(170), grey(255)}},
      {"truecolour 8-bit with tRNS",
       {.width = 2, .colourType = PNG_COLOR_TYPE_RGB, .rows = {1, 2, 3, 4, 5, 6},
        .transparentColour = png_color_16{0, 4, 5, 6, 0}},
       PngColourType::TruecolourAlpha, {1, 2, 3, 255, 4, 5, 6, 0}, {{1, 2, 3, 255}, {4, 5, 6, 0}}},
      // The transparent colour is matched on all 16 bits, before they are cut.
      {"truecolour 16-bit with tRNS",
       {.width = 2, .colourType = PNG_COLOR_TYPE_RGB, .bitDepth = 16,
        .rows = {0x12, 0x34, 0, 0, 0, 0, 0x12, 0xFF, 0, 0, 0, 0},
        .transparentColour = png_color_16{0, 0x1234, 0, 0, 0}},
       PngColourType::TruecolourAlpha, {0x12, 0, 0, 0, 0x12, 0, 0, 255}, {{0x12, 0, 0, 0}, {0x12, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PngImage image = PngImage::decode(encode(c.file));
    EXPECT_EQ(image.width(), static_cast<int>(c.file.width));
    EXPECT_EQ(image.height(), static_cast<int>(c.file.height));
    EXPECT_EQ(image.colourType(), c.type);
    EXPECT_EQ(image.samples(), c.samples);
    EXPECT_EQ(allPixels(image), c.pixels);
  }
}

TEST(PngImage, PaletteKeepsItsTablesAsGiven) {
  const PngImage image = PngImage::decode(encode({.width = 2,
                                                  .colourType = PNG_COLOR_TYPE_PALETTE,
                                                  .rows = {2, 1},
                                                  .palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                                                  .paletteAlpha = {200}}));
  EXPECT_EQ(image.palette(), (std::vector<Rgba>{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}}));
  EXPECT_EQ(image.transparency(), Bytes{200});
  EXPECT_TRUE(image.hasAlpha());
}

TEST(PngImage, InterlacedFilesDecodeLikePlainOnes) {
  struct Case {
    int width, height, colourType, bitDepth;
    Bytes rows;
    std::vector<Rgba> pixels;
  };
  const Case cases[] = {
      // Larger than one 8x8 Adam7 block in both directions, with partial blocks.
      {11, 9, PNG_COLOR_TYPE_RGB, 8, rgbPattern(11, 9), rgbPatternPixels(11, 9)},
      {3, 3, PNG_COLOR_TYPE_GRAY, 1, {0b10100000, 0b01000000, 0b11100000},
       {grey(255), grey(0), grey(255), grey(0), grey(255), grey(0), grey(255), grey(255), grey(255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const PngImage image = PngImage::decode(encode({.width = static_cast<png_uint_32>(c.width),
                                                    .height = static_cast<png_uint_32>(c.height),
                                                    .colourType = c.colourType,
                                                    .bitDepth = c.bitDepth,
                                                    .interlaced = true,
                                                    .rows = c.rows}));
    EXPECT_EQ(allPixels(image), c.pixels);
  }
}

// The file with the first data byte of a chunk changed: its CRC no longer matches.
Bytes withByteFlipped(Bytes file, const std::string& chunk) {
  const auto at = std::search(file.begin(), file.end(), chunk.begin(), chunk.end());
  EXPECT_NE(at, file.end()) << chunk;
  at[4] ^= 0x01;
  return file;
}

void appendChunk(Bytes& file, const std::string& type, const Bytes& data) {
  const auto put32 = [&file](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  file.insert(file.end(), typed.begin(), typed.end());
  put32(static_cast<std::uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A well-formed header for a grey picture of any size, an empty IDAT and IEND.
Bytes headerOnly(std::uint32_t width, std::uint32_t height) {
  Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (const std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_GRAY, 0, 0, 0});
  appendChunk(file, "IHDR", ihdr);
  appendChunk(file, "IDAT", {});
  appendChunk(file, "IEND", {});
  return file;
}

TEST(PngImage, BadFilesThrow) {
  const Bytes good = encode({.width = 4,
                             .colourType = PNG_COLOR_TYPE_PALETTE,
                             .rows = {0, 1, 0, 1},
                             .palette = {{0, 0, 0}, {9, 9, 9}},
                             .paletteAlpha = {0}});
  ASSERT_NO_THROW(PngImage::decode(good));
  const std::string text = "GIF89a, not a PNG at all";
  struct Case {
    std::string name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not a PNG", Bytes(text.begin(), text.end())},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"cut in the pixel data", Bytes(good.begin(), good.end() - 20)},
      {"IEND missing", Bytes(good.begin(), good.end() - 12)},
      {"IHDR CRC error", withByteFlipped(good, "IHDR")},
      {"IDAT CRC error", withByteFlipped(good, "IDAT")},
      {"tRNS CRC error", withByteFlipped(good, "tRNS")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PngImage::decode(c.file);
      ADD_FAILURE() << "decoded";
    } catch (const PngError& e) {
      EXPECT_STRNE(e.what(), "");
    }
  }
}

TEST(PngImage, EveryTruncationThrows) {
  const Bytes file = encode({.width = 11,
                             .height = 9,
                             .colourType = PNG_COLOR_TYPE_RGB,
                             .interlaced = true,
                             .rows = rgbPattern(11, 9),
                             .transparentColour = png_color_16{0, 0, 0, 0, 0}});
  for (std::size_t length = 0; length < file.size(); ++length) {
    EXPECT_THROW(PngImage::decode(std::span(file.data(), length)), PngError) << length;
  }
}

TEST(PngImage, RefusesMoreThan64MiPixelsBeforeReadingThem) {
  struct Case {
    std::uint32_t width, height;
    bool refused;
  };
  const Case cases[] = {
      {8192, 8192, false},
      {8192, 8193, true},
      {65536, 1025, true},
      {1000000, 1000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    try {
      PngImage::decode(headerOnly(c.width, c.height));
      ADD_FAILURE() << "decoded";
    } catch (const PngError& e) {
      // Either way the empty IDAT fails; only the size guard speaks of size.
      EXPECT_EQ(std::string(e.what()).find("too large") != std::string::npos, c.refused) << e.what();
    }
  }
}

TEST(PngImage, PremultipliedBgraPerColourType) {
  struct Case {
    std::string name;
    PngImage image;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"grey", PngImage(2, 1, PngColourType::Grey, {0, 200}), {0xFF000000, 0xFFC8C8C8}},
      // 100 * 130 / 255 = 50.98 rounds to 51; 1 * 128 / 255 = 0.502 rounds to 1.
      {"grey+alpha", PngImage(2, 1, PngColourType::GreyAlpha, {100, 130, 1, 128}), {0x82333333, 0x80010101}},
      {"truecolour", PngImage(1, 1, PngColourType::Truecolour, {0x11, 0x22, 0x33}), {0xFF112233}},
      {"truecolour+alpha", PngImage(2, 1, PngColourType::TruecolourAlpha, {255, 100, 1, 130, 9, 9, 9, 0}),
       {0x82823301, 0x00000000}},
      {"palette, short tRNS, index past the palette",
       PngImage(3, 1, PngColourType::Palette, {0, 1, 5}, {{200, 100, 50, 255}, {1, 2, 3, 255}}, {128}),
       {0x80643219, 0xFF010203, 0xFF000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.image.premultipliedBgra(), c.expected);
  }
}

TEST(PngImage, PartsMustMatchTheSize) {
  EXPECT_THROW(PngImage(2, 2, PngColourType::Truecolour, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(PngImage(-1, 0, PngColourType::Grey, {}), std::invalid_argument);
  EXPECT_THROW(PngImage(1, 1, PngColourType::Grey, {0}).pixel(1, 0), std::out_of_range);
}

TEST(DisabledImage, FollowsTheColourType) {
  struct Case {
    std::string name;
    PngImage normal;
    PngColourType type;
    Bytes samples;
    Bytes transparency;
  };
  const Case cases[] = {
      {"grey gains alpha", PngImage(2, 1, PngColourType::Grey, {10, 200}), PngColourType::GreyAlpha,
       {10, 85, 200, 85}, {}},
      {"grey+alpha divided, rounded down", PngImage(3, 1, PngColourType::GreyAlpha, {1, 255, 2, 100, 3, 2}),
       PngColourType::GreyAlpha, {1, 85, 2, 33, 3, 0}, {}},
      {"truecolour gains alpha", PngImage(1, 1, PngColourType::Truecolour, {1, 2, 3}),
       PngColourType::TruecolourAlpha, {1, 2, 3, 85}, {}},
      {"truecolour+alpha divided", PngImage(2, 1, PngColourType::TruecolourAlpha, {1, 2, 3, 254, 4, 5, 6, 0}),
       PngColourType::TruecolourAlpha, {1, 2, 3, 84, 4, 5, 6, 0}, {}},
      {"palette made opaque", PngImage(2, 1, PngColourType::Palette, {0, 1}, {{9, 9, 9, 255}, {8, 8, 8, 255}}, {0}),
       PngColourType::Palette, {0, 1}, Bytes(256, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PngImage disabled = ui::disabledImage(c.normal);
    EXPECT_EQ(disabled.width(), c.normal.width());
    EXPECT_EQ(disabled.height(), c.normal.height());
    EXPECT_EQ(disabled.colourType(), c.type);
    EXPECT_EQ(disabled.samples(), c.samples);
    EXPECT_EQ(disabled.palette(), c.normal.palette());
    EXPECT_EQ(disabled.transparency(), c.transparency);
  }
  EXPECT_TRUE(ui::disabledImage(PngImage()).empty());
}

}  // namespace
