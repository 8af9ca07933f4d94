/*
 * Holds a bitmap the size of a window, filled with a key colour and with the skin picture drawn
 * over it at an offset, kept selected in a memory DC for copying. paint copies any rectangle of it
 * to a target, and regionWithout turns every pixel not of a given colour into a window region. A
 * pattern brush made from the bitmap lives as long as the surface.
 */
#include "win32/skin_surface.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace win32 {

SkinSurface::SkinSurface(int width, int height, COLORREF keyColour, const ui::PngImage& skin, POINT skinAt)
    : width_(width), height_(height) {
  HDC screen = GetDC(nullptr);
  dc_ = CreateCompatibleDC(screen);
  bitmap_ = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  oldBitmap_ = SelectObject(dc_, bitmap_);
  HBRUSH key = CreateSolidBrush(keyColour);
  const RECT all{0, 0, width, height};
  FillRect(dc_, &all, key);
  DeleteObject(key);
  // Pixels the picture does not cover keep the key colour.
  AlphaBitmap(skin).draw(dc_, skinAt.x, skinAt.y);
  brush_ = CreatePatternBrush(bitmap_);
}

SkinSurface::~SkinSurface() {
  if (brush_ != nullptr) DeleteObject(brush_);
  SelectObject(dc_, oldBitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

HRGN SkinSurface::regionWithout(COLORREF key) const {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width_;
  // A negative height makes GetDIBits return rows from the top down.
  info.bmiHeader.biHeight = -height_;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  GetDIBits(dc_, bitmap_, 0, static_cast<UINT>(height_), pixels.data(), &info, DIB_RGB_COLORS);
  // GetDIBits gives 32-bit pixels as 0x00RRGGBB, so the COLORREF's red, green and blue are
  // reordered to match, and the top byte is masked off in the comparison.
  const std::uint32_t keyPixel = (std::uint32_t{GetRValue(key)} << 16) | (std::uint32_t{GetGValue(key)} << 8) |
                                 std::uint32_t{GetBValue(key)};
  // One rectangle per run of other pixels in a row.
  std::vector<RECT> runs;
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* row = &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)];
    // A row key, key, A, A, key, B gives the runs [2, 4) and [5, 6).
    for (int x = 0; x < width_;) {
      while (x < width_ && (row[x] & 0xFFFFFFu) == keyPixel) ++x;
      const int start = x;
      while (x < width_ && (row[x] & 0xFFFFFFu) != keyPixel) ++x;
      if (x > start) runs.push_back(RECT{start, y, x, y + 1});
    }
  }
  // The RGNDATA header followed by the rectangles; with no runs the region is empty.
  std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
  auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(runs.size());
  header->nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
  header->rcBound = RECT{0, 0, width_, height_};
  if (!runs.empty()) std::memcpy(data.data() + sizeof(RGNDATAHEADER), runs.data(), runs.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

void SkinSurface::paint(HDC dc, const RECT& area, int x, int y) const {
  // Copies area's rectangle of the surface to (x, y) in dc.
  BitBlt(dc, x, y, area.right - area.left, area.bottom - area.top, dc_, area.left, area.top, SRCCOPY);
}

}  // namespace win32
