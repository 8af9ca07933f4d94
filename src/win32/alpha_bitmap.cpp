#include "win32/alpha_bitmap.h"

#include <cstring>
#include <utility>

#include "ui/dpi_scale.h"
#include "ui/picture_resize.h"
#include "ui/picture_scale.h"

namespace win32 {

ui::PngImage loadPngResource(int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  try {
    return ui::PngImage::decode({static_cast<const std::uint8_t*>(data), SizeofResource(module, found)});
  } catch (const ui::PngError&) {
    return {};
  }
}

ui::PngImage loadPngResource(int id, unsigned dpi) {
  const int percent = ui::pictureScaleFor(dpi);
  ui::PngImage drawn = percent == 100 ? ui::PngImage() : loadPngResource(ui::scaledPictureId(id, dpi));
  if (drawn.empty()) {
    drawn = loadPngResource(id);
  } else if (static_cast<unsigned>(percent) * ui::kDesignDpi == dpi * 100) {
    return drawn;  // drawn for this very density
  }
  if (dpi == ui::kDesignDpi || drawn.empty()) return drawn;
  // Between the drawings, or beyond them: the 100% picture's size at this
  // density, shrunk from the drawing above it.
  const ui::PngImage design = loadPngResource(id);
  const ui::DpiScale scale(dpi);
  return ui::resizedPicture(drawn, scale.px(design.width()), scale.px(design.height()));
}

AlphaBitmap::AlphaBitmap(const ui::PngImage& image) {
  if (image.empty()) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width();
  info.bmiHeader.biHeight = -image.height();  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap_ == nullptr) return;
  const auto pixels = image.premultipliedBgra();
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof pixels[0]);
  width_ = image.width();
  height_ = image.height();
}

AlphaBitmap::~AlphaBitmap() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

AlphaBitmap::AlphaBitmap(AlphaBitmap&& other) noexcept
    : bitmap_(std::exchange(other.bitmap_, nullptr)), width_(other.width_), height_(other.height_) {}

AlphaBitmap& AlphaBitmap::operator=(AlphaBitmap&& other) noexcept {
  if (this != &other) {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    bitmap_ = std::exchange(other.bitmap_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
  }
  return *this;
}

void AlphaBitmap::draw(HDC dc, int x, int y) const {
  if (bitmap_ == nullptr) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap_);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, width_, height_, source, 0, 0, width_, height_, blend);
  SelectObject(source, old);
  DeleteDC(source);
}

}  // namespace win32
