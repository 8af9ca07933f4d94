// Pictures for drawing: PNG artwork from the program's resources, and 32-bit
// bitmaps with premultiplied alpha that GDI blends over what lies below.
#pragma once

#include <windows.h>

#include "ui/png_image.h"

namespace win32 {

// The PNG picture stored as RCDATA resource `id` of the program; the empty
// picture when there is none or it does not decode.
ui::PngImage loadPngResource(int id);
// Picture `id` at the size it takes on a screen of `dpi`: its drawing for
// that density (ui::scaledPictureId), or the nearest one above shrunk to it
// (at most 200%, grown beyond). Its 100% drawing stands in for a missing one.
ui::PngImage loadPngResource(int id, unsigned dpi);

// A top-down 32-bit DIB section holding a picture's premultiplied pixels.
class AlphaBitmap {
 public:
  AlphaBitmap() = default;
  explicit AlphaBitmap(const ui::PngImage& image);
  ~AlphaBitmap();
  AlphaBitmap(AlphaBitmap&& other) noexcept;
  AlphaBitmap& operator=(AlphaBitmap&& other) noexcept;
  AlphaBitmap(const AlphaBitmap&) = delete;
  AlphaBitmap& operator=(const AlphaBitmap&) = delete;

  bool empty() const { return bitmap_ == nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  HBITMAP handle() const { return bitmap_; }

  // Blends the picture onto `dc` with its top-left corner at (x, y).
  void draw(HDC dc, int x, int y) const;

 private:
  HBITMAP bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace win32
