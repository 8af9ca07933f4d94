/*
 * Implements SkinLabel: the text is measured in a memory DC holding the label's font, the window
 * is sized to that width, and painting composes the background and text off screen before one copy
 * to the window. setText skips unchanged text and repaints at once; when the text shrinks it
 * repaints the parent over both the old and new extents, so the uncovered strip shows skin again.
 * setScale swaps the font, selects it into the measuring DC and recomputes the bounds from the
 * design rectangle.
 */
#include "win32/skin_label.h"

#include "win32/dpi.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"TLabel";

}  // namespace

SkinLabel::SkinLabel(HWND parent, const RECT& bounds, const ui::DpiScale& scale, HFONT font, COLORREF colour,
                     bool visible, BackgroundPainter background)
    : font_(font),
      colour_(colour),
      background_(std::move(background)),
      designBounds_(bounds),
      bounds_(scaled(scale, bounds)) {
  registerClass(kClassName);
  measure_ = CreateCompatibleDC(nullptr);
  // The DC's original font is kept to select back before DeleteDC.
  measureOldFont_ = SelectObject(measure_, font_);
  createWindow(0, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0), bounds_, parent);
}

SkinLabel::~SkinLabel() {
  destroyWindow();
  SelectObject(measure_, measureOldFont_);
  DeleteDC(measure_);
}

void SkinLabel::setText(const std::string& text) {
  std::wstring wide = widen(text);
  if (textSet_ && wide == text_) return;  // nothing would change on the screen
  // textSet_ lets a first setText with an empty string still size the label.
  textSet_ = true;
  text_ = std::move(wide);
  const int width = textWidth();
  const RECT before = bounds_;
  // The left edge stays and the right edge follows the measured width.
  bounds_.right = bounds_.left + width;
  // The system keeps the text too, for accessibility tools; it paints nothing.
  SetWindowTextW(window_, text_.c_str());
  const bool resized = bounds_.right != before.right;
  if (resized) {
    SetWindowPos(window_, nullptr, 0, 0, width, bounds_.bottom - bounds_.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  // A hidden label is still sized but not painted.
  if (!IsWindowVisible(window_)) return;
  // At once, so the text shows even if this thread stays busy afterwards. A
  // shorter text leaves skin to restore beside it.
  if (bounds_.right < before.right) {
    RECT area;
    // With "abc" replaced by "a", before spans the old width and bounds_ the new one; their union
    // covers the strip to restore.
    UnionRect(&area, &before, &bounds_);
    RedrawWindow(GetParent(window_), &area, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  } else {
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

int SkinLabel::textWidth() const {
  SIZE extent{};
  GetTextExtentPoint32W(measure_, text_.c_str(), static_cast<int>(text_.size()), &extent);
  return extent.cx;
}

void SkinLabel::setScale(const ui::DpiScale& scale, HFONT font) {
  font_ = font;
  SelectObject(measure_, font_);
  bounds_ = scaled(scale, designBounds_);
  // Before any text is set, the width stays the scaled design width.
  if (textSet_) bounds_.right = bounds_.left + textWidth();
  SetWindowPos(window_, nullptr, bounds_.left, bounds_.top, bounds_.right - bounds_.left, bounds_.bottom - bounds_.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  InvalidateRect(window_, nullptr, FALSE);
}

void SkinLabel::paint(HDC target) {
  const int w = bounds_.right - bounds_.left, h = bounds_.bottom - bounds_.top;
  // An empty text gives zero width, and nothing is drawn.
  if (w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP surface = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldSurface = SelectObject(dc, surface);
  // bounds_ is in parent coordinates, so the painter copies the skin under the label to the
  // buffer's origin.
  if (background_) background_(dc, bounds_);
  HGDIOBJ oldFont = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour_);
  TextOutW(dc, 0, 0, text_.c_str(), static_cast<int>(text_.size()));
  SelectObject(dc, oldFont);
  // The whole label goes to the window in one copy.
  BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldSurface);
  DeleteObject(surface);
  DeleteDC(dc);
}

LRESULT SkinLabel::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paintWindow([this](HDC dc, const RECT&) { paint(dc); });
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace win32
