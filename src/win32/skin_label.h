// A status line of the skinned window: a child window that draws its text in
// one colour straight over the part of the skin behind it, sizes itself to
// its text keeping its left edge, and repaints at once when its text changes.
// It takes the pointer itself, so a press on it does not reach the window.
#pragma once

#include <windows.h>

#include <string>

#include "ui/dpi_scale.h"
#include "win32/image_button_control.h"
#include "win32/window_object.h"

namespace win32 {

class SkinLabel : private WindowObject {
 public:
  // At `bounds` (parent coordinates at 96 dpi; the width follows the text)
  // on a screen of `scale`, in `font`, which the owner keeps.
  SkinLabel(HWND parent, const RECT& bounds, const ui::DpiScale& scale, HFONT font, COLORREF colour, bool visible,
            BackgroundPainter background);
  ~SkinLabel();
  HWND handle() const { return window_; }
  // Sets the text (code page 1252), sizes the label to it and, when it is
  // shown, repaints it and what it uncovered before returning.
  void setText(const std::string& text);
  // Places the label for a screen of `scale` and draws it in `font`, the
  // owner's font for that screen.
  void setScale(const ui::DpiScale& scale, HFONT font);

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void paint(HDC dc);
  int textWidth() const;

  HFONT font_;
  COLORREF colour_;
  BackgroundPainter background_;
  HDC measure_ = nullptr;  // a memory DC holding the font, for sizing without the screen
  HGDIOBJ measureOldFont_ = nullptr;
  std::wstring text_;
  RECT designBounds_;
  RECT bounds_;  // in the parent's coordinates
  bool textSet_ = false;
};

}  // namespace win32
