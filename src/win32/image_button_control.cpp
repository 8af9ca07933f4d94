/*
 * Wraps ui::TImageButton in a child window. The button's pictures are loaded at the current dpi
 * and kept as AlphaBitmaps. Pointer and key messages are turned into the button's mouseEnter,
 * mouseDown, mouseUp, mouseLeave and click calls. paint asks the button for a ButtonPaint plan and
 * draws it off-screen over the parent's background. The flags inside_, tracking_, pressed_,
 * spaceDown_ and focused_ follow the window messages, so that each capture loss, leave or focus
 * change reaches the button once.
 */
#include "win32/image_button_control.h"

#include <windowsx.h>

#include "win32/accessible_name.h"
#include "win32/dpi.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"TImageButton";
// The focus frame: the skin's light gold, inside the button's edge.
constexpr COLORREF kFocusColour = RGB(255, 234, 168);

}  // namespace

ImageButtonControl::ImageButtonControl(HWND parent, const RECT& bounds, const ui::DpiScale& scale,
                                       const std::string& name, const ImageButtonPictures& pictures,
                                       BackgroundPainter background, std::function<void()> onClick, bool tabStop)
    : designBounds_(bounds), scale_(scale), pictures_(pictures), background_(std::move(background)) {
  // The pictures are set before createWindow, so the repaint hook below checks window_ and does
  // nothing until the window exists.
  registerClass(kClassName);
  button_.setButtonStyle(ui::ButtonStyle::ibsNoFrame);
  button_.setButtonLayout(ui::ButtonLayout::iblImageAbove);
  loadPictures();
  button_.OnClick = std::move(onClick);
  button_.repaint = [this] {
    if (window_ != nullptr) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  };

  // Clipped by its siblings: where buttons overlap, the one on top is drawn.
  createWindow(0, kClassName, widen(name).c_str(),
               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | (tabStop ? WS_TABSTOP : 0), scaled(scale_, bounds), parent);
  // The annotation needs the window's handle, so it comes after createWindow.
  annotateAsButton(window_, widen(name));
}

ImageButtonControl::~ImageButtonControl() {
  // The annotation is cleared while the handle is still valid, before the window is destroyed.
  clearAnnotation(window_);
  destroyWindow();
}

void ImageButtonControl::setVisible(bool visible) {
  // A hidden button gives the focus back to its window.
  if (!visible && GetFocus() == window_) SetFocus(GetParent(window_));
  // SW_SHOWNA shows the button without activating it, so showing Play does not take activation
  // away from the window the user is in.
  ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

void ImageButtonControl::press() {
  // A disabled or hidden button ignores the keyboard, for example Enter while Play is hidden.
  if (IsWindowEnabled(window_) && visible()) button_.click();
}

void ImageButtonControl::setScale(const ui::DpiScale& scale) {
  // An unchanged scale returns before the PNG resources are decoded again.
  if (scale == scale_) return;
  scale_ = scale;
  loadPictures();
  const RECT r = scaled(scale_, designBounds_);
  // SWP_NOREDRAW and the InvalidateRect below give a single repaint, and it already uses the new
  // pictures.
  SetWindowPos(window_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  InvalidateRect(window_, nullptr, FALSE);
}

void ImageButtonControl::loadPictures() {
  const RECT r = scaled(scale_, designBounds_);
  button_.setSize({r.right - r.left, r.bottom - r.top});
  const unsigned dpi = scale_.dpi();
  // An id of 0 leaves that image of the button as it was; the minimise button, for instance, has
  // no down picture.
  if (pictures_.normal != 0) button_.setImageNormal(loadPngResource(pictures_.normal, dpi));
  if (pictures_.over != 0) button_.setImageOver(loadPngResource(pictures_.over, dpi));
  if (pictures_.down != 0) button_.setImageDown(loadPngResource(pictures_.down, dpi));
  // All four bitmaps are rebuilt, the disabled one included, so that each matches the button's
  // current images.
  rebuildBitmaps();
}

void ImageButtonControl::rebuildBitmaps() {
  normal_ = AlphaBitmap(button_.ImageNormal());
  over_ = AlphaBitmap(button_.ImageOver());
  down_ = AlphaBitmap(button_.ImageDown());
  disabled_ = AlphaBitmap(button_.ImageDisabled());
}

// Matches by address against the button's own images; any other pointer, null included, draws the
// normal picture.
const AlphaBitmap& ImageButtonControl::bitmapOf(const ui::PngImage* image) const {
  if (image == &button_.ImageDown()) return down_;
  if (image == &button_.ImageOver()) return over_;
  if (image == &button_.ImageDisabled()) return disabled_;
  return normal_;
}

LRESULT ImageButtonControl::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // paint covers the whole client area from its off-screen bitmap, so erasing first would only
      // add a flash of background.
      return 1;
    case WM_PAINT:
      paintWindow([this](HDC dc, const RECT&) { paint(dc); });
      return 0;
    case WM_MOUSEMOVE:
      onMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      // While the left button is held and captured, a leave is not passed on; onLeftUp or
      // WM_CAPTURECHANGED settle it later.
      if (inside_ && GetCapture() != window_) {
        inside_ = false;
        button_.mouseLeave();
      }
      return 0;
    case WM_LBUTTONDOWN:
    // A double click counts as another press, so two quick clicks give two clicks.
    case WM_LBUTTONDBLCLK:
      SetCapture(window_);
      pressed_ = true;
      button_.mouseDown(ui::MouseButton::left, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_RBUTTONDOWN:
      button_.mouseDown(ui::MouseButton::right, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_RBUTTONUP:
      button_.mouseUp(ui::MouseButton::right, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      onLeftUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the pointer (a menu, a message box): no click can follow.
      if (pressed_ && reinterpret_cast<HWND>(lParam) != window_) {
        pressed_ = false;
        // Released at (-1, -1), outside the button, so the button sees no click.
        button_.mouseUp(ui::MouseButton::left, -1, -1);
        if (inside_) {
          POINT p;
          GetCursorPos(&p);
          // The pointer may still be over the button after a menu closes; only when it is not does
          // the button get its leave.
          if (WindowFromPoint(p) != window_) {
            inside_ = false;
            button_.mouseLeave();
          }
        }
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focused_ = message == WM_SETFOCUS;
      // Losing the focus drops a half-done Space press, so a Space released elsewhere does not
      // press this button.
      if (!focused_) spaceDown_ = false;
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        press();  // may close or hide the window: nothing of this object after it
        return 0;
      }
      if (wParam == VK_SPACE) spaceDown_ = true;
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && spaceDown_) {
        spaceDown_ = false;
        press();
      }
      return 0;
    case WM_ENABLE:
      button_.setEnabled(wParam != 0);
      // Only disabled_ is rebuilt after the state changes; the other three bitmaps stay as loaded.
      disabled_ = AlphaBitmap(button_.ImageDisabled());
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

// The button hears mouseEnter or mouseLeave only when the inside state flips, and gets mouseMove
// on every move.
void ImageButtonControl::onMouseMove(int x, int y) {
  RECT client;
  GetClientRect(window_, &client);
  const bool inside = PtInRect(&client, POINT{x, y}) != FALSE;
  if (inside != inside_) {
    inside_ = inside;
    if (inside) {
      button_.mouseEnter();
    } else {
      button_.mouseLeave();
    }
  }
  // A leave notice is asked for once per entry; tracking_ stays false when the request fails, so
  // the next move asks again.
  if (inside && !tracking_) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
    tracking_ = TrackMouseEvent(&track) != FALSE;
  }
  button_.mouseMove(x, y);
}

// Capture is released and any leave is reported first. The click fires only when the press began
// here and the release falls inside; any other release goes to mouseUp.
void ImageButtonControl::onLeftUp(int x, int y) {
  const bool wasPressed = pressed_;
  pressed_ = false;
  if (GetCapture() == window_) ReleaseCapture();
  RECT client;
  GetClientRect(window_, &client);
  const bool inside = PtInRect(&client, POINT{x, y}) != FALSE;
  if (!inside && inside_) {
    inside_ = false;
    button_.mouseLeave();
  }
  // The click comes before the mouse-up, and the handler may close or hide the
  // window: nothing of this object is touched after it.
  if (wasPressed && inside) {
    button_.click();
    return;
  }
  button_.mouseUp(ui::MouseButton::left, x, y);
}

// Draws into a memory bitmap and copies it out in one BitBlt: background, frame, picture, caption,
// then focus frame.
void ImageButtonControl::paint(HDC target) {
  RECT client;
  GetClientRect(window_, &client);
  const int w = client.right, h = client.bottom;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP surface = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldSurface = SelectObject(dc, surface);

  RECT inParent = client;
  // The painter works in parent coordinates, so the client rectangle is mapped there; a button at
  // (470, 42) asks for the parent's area from (470, 42).
  MapWindowPoints(window_, GetParent(window_), reinterpret_cast<POINT*>(&inParent), 2);
  if (background_) background_(dc, inParent);

  // The parent's WM_GETFONT answer sets the caption's font; when there is none, the DC keeps its
  // own.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(window_), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  const std::wstring caption = widen(button_.caption());
  SIZE extent{};
  // An empty caption keeps its extent at 0 by 0 for the button's layout.
  if (!caption.empty()) GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  const ui::ButtonPaint plan = button_.paint({extent.cx, extent.cy});

  RECT frame = client;
  switch (plan.frame) {
    case ui::ButtonFrame::raised:
      DrawEdge(dc, &frame, BDR_RAISEDINNER, BF_RECT);
      break;
    case ui::ButtonFrame::sunken:
      DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
      break;
    case ui::ButtonFrame::pushButton:
      DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH);
      break;
    case ui::ButtonFrame::pushButtonPressed:
      DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
      break;
    case ui::ButtonFrame::none:
      break;
  }
  // The pressed look's shift, 2 pixels at 100%, grows with the screen.
  const int shift = button_.pressedLook() ? scale_.px(2) - 2 : 0;
  bitmapOf(plan.image).draw(dc, plan.at.imageAt.x + shift, plan.at.imageAt.y + shift);
  if (!caption.empty()) {
    RECT clip = client;
    InflateRect(&clip, -plan.captionInset, -plan.captionInset);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, plan.captionGrey ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
    ExtTextOutW(dc, plan.at.textAt.x, plan.at.textAt.y, ETO_CLIPPED, &clip, caption.c_str(),
                static_cast<UINT>(caption.size()), nullptr);
  }

  if (focused_) {
    // At 100% the frame is 1 pixel wide, 1 pixel in from the edge, with corners of 6; all three
    // grow with the scale.
    const int line = scale_.px(1), inset = scale_.px(1), corner = scale_.px(6);
    // Wider pens use PS_INSIDEFRAME so that the line is drawn inside the rectangle and is not cut
    // at the window's edge.
    HPEN pen = CreatePen(line > 1 ? PS_INSIDEFRAME : PS_SOLID, line, kFocusColour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    RoundRect(dc, inset, inset, w - inset, h - inset, corner, corner);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }

  BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  // The original font and bitmap go back into the DC before the bitmap and DC are deleted.
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  SelectObject(dc, oldSurface);
  DeleteObject(surface);
  DeleteDC(dc);
}

}  // namespace win32
