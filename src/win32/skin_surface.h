// The main window's background as it is drawn: the window's colour (the key
// colour, see-through) with the skin picture blended over it. Controls that
// look transparent copy their part of it.
#pragma once

#include <windows.h>

#include "win32/alpha_bitmap.h"

namespace win32 {

class SkinSurface {
 public:
  // A `width` x `height` surface filled with `keyColour`, and `skin` blended
  // over it with its top-left corner at `skinAt`.
  SkinSurface(int width, int height, COLORREF keyColour, const ui::PngImage& skin, POINT skinAt);
  ~SkinSurface();
  SkinSurface(const SkinSurface&) = delete;
  SkinSurface& operator=(const SkinSurface&) = delete;

  // Copies the surface's `area` (window coordinates) to `dc` at (x, y).
  void paint(HDC dc, const RECT& area, int x, int y) const;
  // The surface's pixels that are not `key`, as a region (window coordinates):
  // the window's shape.
  HRGN regionWithout(COLORREF key) const;
  // A brush of the whole surface: set the brush origin to minus a control's
  // position to fill the control with what lies behind it.
  HBRUSH brush() const { return brush_; }

 private:
  int width_ = 0;
  int height_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HBRUSH brush_ = nullptr;
};

}  // namespace win32
