// The Win32 face of TImageButton: a child window that feeds the pointer to the
// button's behaviour and draws what it asks, blending the picture over what
// its parent shows behind it. While the left button is held it keeps the
// mouse capture; the click fires only on a release inside. It takes the
// keyboard focus only from the keyboard (its parent moves it with Tab), shows
// it with a gold frame, and Enter, or Space on its release, presses it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/dpi_scale.h"
#include "ui/image_button.h"
#include "win32/alpha_bitmap.h"
#include "win32/window_object.h"

namespace win32 {

// Draws the parent's background for `area` (parent coordinates) onto `dc` at (0, 0).
using BackgroundPainter = std::function<void(HDC dc, const RECT& area)>;

struct ImageButtonPictures {
  int normal = 0, over = 0, down = 0;  // resource ids; 0 for none
};

class ImageButtonControl : private WindowObject {
 public:
  // A child of `parent` at `bounds` (parent coordinates at 96 dpi) on a
  // screen of `scale`; `name` is the window's text for accessibility tools
  // (no caption is drawn). With `tabStop`, Tab reaches it (the main window's
  // buttons; the options panel's dialog handling keeps to its inputs).
  ImageButtonControl(HWND parent, const RECT& bounds, const ui::DpiScale& scale, const std::string& name,
                     const ImageButtonPictures& pictures, BackgroundPainter background, std::function<void()> onClick,
                     bool tabStop = false);
  ~ImageButtonControl();
  HWND handle() const { return window_; }
  ui::TImageButton& button() { return button_; }
  void setVisible(bool visible);
  bool visible() const { return IsWindowVisible(window_) != FALSE; }
  // As a click, from the keyboard.
  void press();
  // Places and draws the button for a screen of `scale`.
  void setScale(const ui::DpiScale& scale);

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void onMouseMove(int x, int y);
  void onLeftUp(int x, int y);
  void paint(HDC dc);
  const AlphaBitmap& bitmapOf(const ui::PngImage* image) const;
  void loadPictures();
  void rebuildBitmaps();

  ui::TImageButton button_;
  RECT designBounds_;
  ui::DpiScale scale_;
  ImageButtonPictures pictures_;
  BackgroundPainter background_;
  AlphaBitmap normal_, over_, down_, disabled_;
  bool inside_ = false;    // the pointer is over the window, as last reported
  bool tracking_ = false;  // a leave notification is requested
  bool pressed_ = false;   // the left button went down on this button and is held
  bool spaceDown_ = false; // Space went down while the button had the focus
  bool focused_ = false;
};

}  // namespace win32
