#include "win32/skin_surface.h"

namespace win32 {

SkinSurface::SkinSurface(int width, int height, COLORREF keyColour, const ui::PngImage& skin, POINT skinAt) {
  HDC screen = GetDC(nullptr);
  dc_ = CreateCompatibleDC(screen);
  bitmap_ = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  oldBitmap_ = SelectObject(dc_, bitmap_);
  HBRUSH key = CreateSolidBrush(keyColour);
  const RECT all{0, 0, width, height};
  FillRect(dc_, &all, key);
  DeleteObject(key);
  AlphaBitmap(skin).draw(dc_, skinAt.x, skinAt.y);
  brush_ = CreatePatternBrush(bitmap_);
}

SkinSurface::~SkinSurface() {
  if (brush_ != nullptr) DeleteObject(brush_);
  SelectObject(dc_, oldBitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

void SkinSurface::paint(HDC dc, const RECT& area, int x, int y) const {
  BitBlt(dc, x, y, area.right - area.left, area.bottom - area.top, dc_, area.left, area.top, SRCCOPY);
}

}  // namespace win32
