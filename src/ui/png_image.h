// PNG pictures as the skinned window uses them: decoded with libpng into
// 8-bit samples that keep the file's colour type, so that the disabled copy
// of a button picture can follow the colour type's own rule.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui {

// Colour types after decoding. Greyscale and truecolour pictures with a
// transparent colour (tRNS) decode to their alpha variants; 16-bit samples are
// cut to 8 and sub-byte samples widened to 8.
enum class PngColourType { Grey, GreyAlpha, Palette, Truecolour, TruecolourAlpha };

// One pixel with straight (not premultiplied) alpha.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PngImage {
 public:
  // The empty picture: 0 x 0.
  PngImage() = default;
  // A picture from its parts. `samples` holds width x height pixels, row by row,
  // of the type's channel count (1, 2, 1 index, 3, 4). `palette` and
  // `transparency` are for Palette pictures only; a palette entry without a
  // transparency entry is opaque (the entries' own `a` is not used), an index
  // past the palette opaque black. Throws std::invalid_argument if `samples`
  // does not fit the size.
  PngImage(int width, int height, PngColourType type, std::vector<std::uint8_t> samples,
           std::vector<Rgba> palette = {}, std::vector<std::uint8_t> transparency = {});

  // Decodes the bytes of a PNG file; throws PngError with libpng's reason.
  static PngImage decode(std::span<const std::uint8_t> file);

  bool empty() const { return width_ == 0 || height_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  PngColourType colourType() const { return type_; }
  // An alpha channel, or for a palette picture a transparency table.
  bool hasAlpha() const;
  const std::vector<std::uint8_t>& samples() const { return samples_; }
  const std::vector<Rgba>& palette() const { return palette_; }
  const std::vector<std::uint8_t>& transparency() const { return transparency_; }

  // The pixel at (x, y), 0 <= x < width, 0 <= y < height (else std::out_of_range).
  Rgba pixel(int x, int y) const;
  // All pixels, row by row, top row first, as 32-bit B, G, R, A with the colour
  // premultiplied by alpha: what alpha-blended drawing takes.
  std::vector<std::uint32_t> premultipliedBgra() const;

 private:
  int width_ = 0;
  int height_ = 0;
  PngColourType type_ = PngColourType::TruecolourAlpha;
  std::vector<std::uint8_t> samples_;
  std::vector<Rgba> palette_;
  std::vector<std::uint8_t> transparency_;
};

// The picture a disabled button shows, made from its normal one: greyscale and
// truecolour pictures get an opaque alpha channel if they have none, then every
// alpha value is divided by 3, rounded down (255 becomes 85). A palette
// picture instead gets a transparency table of 256 opaque entries and no
// division, so it looks like the normal one. The empty picture stays empty.
PngImage disabledImage(const PngImage& normal);

}  // namespace ui
