/*
 * A child window that shows a laid-out news page over the skin and opens its links. show and
 * setScale run layOut, which measures characters through the nested Metrics on a memory DC using
 * the cached fonts. paint draws the visible pieces and a drawn scroll bar into an off-screen
 * bitmap. The mouse handlers share scroll_, thumbGrip_ and pressedLink_: a press on the bar drags
 * the thumb or pages, and a press elsewhere remembers a link that opens only if the release lands
 * on the same link.
 */
#include "win32/news_view.h"

#include <windowsx.h>

#include <algorithm>

#include "shop/shop_target.h"
#include "win32/dpi.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"TNewsView";
// The labels' typeface, larger than a status line for reading.
constexpr wchar_t kFace[] = L"Arial Narrow";
constexpr int kBodyHeight = 14;
// Indexed by heading level, where 0 is body text; levels 5 and 6 are body-sized.
constexpr std::array<int, 7> kHeadingHeights = {kBodyHeight, 24, 20, 17, 15, 14, 14};

// The skin's colours: white text like the status lines, gold headings and
// links like the frame and the lettering, the scroll bar in the frame's blues and golds.
constexpr COLORREF kText = RGB(255, 255, 255);
constexpr COLORREF kHeading = RGB(255, 234, 168);
constexpr COLORREF kLink = RGB(224, 174, 76);
constexpr COLORREF kTrack = RGB(22, 31, 50);
constexpr COLORREF kThumb = RGB(150, 104, 36);
constexpr COLORREF kThumbHeld = RGB(224, 174, 76);

constexpr int kBarWidth = 7;
constexpr int kBarInset = 3;
constexpr int kMinimumThumb = 18;
// Lines per wheel notch: 3 × 14 gives 42 px at 96 dpi.
constexpr int kWheelLines = 3;

}  // namespace

NewsView::NewsView(HWND parent, const RECT& bounds, const ui::DpiScale& scale, BackgroundPainter background,
                   std::function<void(const std::string&)> openAddress)
    : background_(std::move(background)),
      openAddress_(std::move(openAddress)),
      designBounds_(bounds),
      scale_(scale),
      bounds_(scaled(scale, bounds)) {
  registerClass(kClassName);
  measure_ = CreateCompatibleDC(nullptr);
  createWindow(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, bounds_, parent);
}

NewsView::~NewsView() {
  destroyWindow();
  DeleteDC(measure_);
  // The cached fonts belong to the view and are deleted only after its window is gone.
  for (auto& [key, f] : fonts_) DeleteObject(f);
}

int NewsView::width() const { return bounds_.right - bounds_.left; }
int NewsView::height() const { return bounds_.bottom - bounds_.top; }

void NewsView::show(ui::NewsDocument document) {
  document_ = std::move(document);
  layOut();
  // Every new document opens at its top.
  scroll_ = 0;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void NewsView::layOut() {
  Metrics metrics(*this);
  // The text keeps clear of the scroll bar whether or not it shows.
  layout_ = ui::layOutNews(document_, width() - scale_.px(kBarWidth + kBarInset), metrics,
                           ui::NewsSpacing{}.at(scale_));
}

void NewsView::setScale(const ui::DpiScale& scale) {
  if (scale == scale_) return;
  // At least 1, so an empty page gives no division by zero below.
  const int wasHeight = std::max(1, layout_.height);
  const int wasScroll = scroll_;
  scale_ = scale;
  bounds_ = scaled(scale_, designBounds_);
  // Fonts made at the old scale are dropped before layOut, because layout measures through font()
  // and would otherwise get the old sizes.
  for (auto& [key, f] : fonts_) DeleteObject(f);
  fonts_.clear();
  SetWindowPos(window_, nullptr, bounds_.left, bounds_.top, width(), height(), SWP_NOZORDER | SWP_NOACTIVATE);
  layOut();
  // The same place in the page.
  scroll_ = ui::clampScroll(static_cast<int>(static_cast<long long>(wasScroll) * layout_.height / wasHeight),
                            layout_.height, height());
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

HFONT NewsView::font(const ui::NewsFont& f) {
  const auto found = fonts_.find(f);
  if (found != fonts_.end()) return found->second;
  // Any heading level outside 0..6 is clamped first; a level of 9 uses the entry for 6, which is
  // 14.
  const int h = kHeadingHeights[static_cast<std::size_t>(std::clamp(f.heading, 0, 6))];
  HFONT made = scaledFont(scale_, kFace, h, f.bold ? FW_BOLD : FW_NORMAL, ANSI_CHARSET, f.italic, f.link);
  fonts_.emplace(f, made);
  return made;
}

const NewsView::Metrics::Measured& NewsView::Metrics::measured(const ui::NewsFont& f) {
  const auto found = fonts_.find(f);
  if (found != fonts_.end()) return found->second;
  Measured m;
  HDC dc = view_.measure_;
  HGDIOBJ old = SelectObject(dc, view_.font(f));
  // All 256 byte values are measured once for each font in a layout pass, so charWidth becomes a
  // table lookup.
  for (int c = 0; c < 256; ++c) {
    const std::wstring wide = widen(std::string(1, static_cast<char>(c)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    m.widths[static_cast<std::size_t>(c)] = extent.cx;
  }
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  m.height = tm.tmHeight + tm.tmExternalLeading;
  SelectObject(dc, old);
  // The returned reference is to the stored entry, not to the local m.
  return fonts_.emplace(f, m).first->second;
}

int NewsView::Metrics::charWidth(unsigned char c, const ui::NewsFont& f) { return measured(f).widths[c]; }
int NewsView::Metrics::lineHeight(const ui::NewsFont& f) { return measured(f).height; }

RECT NewsView::track() const {
  const int bar = scale_.px(kBarWidth), inset = scale_.px(kBarInset);
  // The track sits at the right edge, inset on three sides. Example: at 96 dpi a 587 × 214 view
  // gives left 577, right 584, top 3 and bottom 211.
  return RECT{width() - bar - inset, inset, width() - inset, height() - inset};
}

ui::ScrollThumb NewsView::thumb() const {
  const RECT t = track();
  return ui::scrollThumb(scroll_, layout_.height, height(), t.bottom - t.top, scale_.px(kMinimumThumb));
}

void NewsView::scrollTo(int offset) {
  const int clamped = ui::clampScroll(offset, layout_.height, height());
  if (clamped == scroll_) return;
  scroll_ = clamped;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Layout positions are page coordinates, so the window's y is shifted by the scroll.
int NewsView::linkAt(int x, int y) const { return layout_.linkAt(x, y + scroll_); }

void NewsView::paint(HDC target) {
  const int w = width(), h = height();
  HDC dc = CreateCompatibleDC(target);
  HBITMAP surface = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldSurface = SelectObject(dc, surface);
  // The skin is drawn first, because WM_ERASEBKGND erases nothing. The painter gets bounds_, which
  // are in parent coordinates.
  if (background_) background_(dc, bounds_);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
  for (const ui::NewsPiece& p : layout_.pieces) {
    // Pieces lying wholly above or below the view are skipped.
    if (p.y + p.height <= scroll_ || p.y >= scroll_ + h) continue;
    SelectObject(dc, font(p.font));
    // Link colour takes precedence over heading colour, so a linked heading is drawn in kLink.
    SetTextColor(dc, p.font.link ? kLink : p.font.heading > 0 ? kHeading : kText);
    const std::wstring wide = widen(p.text);
    TextOutW(dc, p.x, p.y - scroll_, wide.c_str(), static_cast<int>(wide.size()));
  }
  SelectObject(dc, oldFont);
  if (scrolls()) {
    const RECT t = track();
    HBRUSH trackBrush = CreateSolidBrush(kTrack);
    FillRect(dc, &t, trackBrush);
    DeleteObject(trackBrush);
    const ui::ScrollThumb th = thumb();
    const RECT thumbRect{t.left, t.top + th.top, t.right, t.top + th.top + th.length};
    HBRUSH thumbBrush = CreateSolidBrush(thumbGrip_ ? kThumbHeld : kThumb);
    FillRect(dc, &thumbRect, thumbBrush);
    DeleteObject(thumbBrush);
  }
  // The finished frame reaches the screen in a single copy.
  BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldSurface);
  DeleteObject(surface);
  DeleteDC(dc);
}

void NewsView::onLeftDown(int x, int y) {
  // Capture keeps move and release messages coming while the pointer is outside the window.
  SetCapture(window_);
  const RECT t = track();
  // The bar's hit area reaches 2 px left of the track.
  if (scrolls() && x >= t.left - scale_.px(2)) {
    const ui::ScrollThumb th = thumb();
    const int top = t.top + th.top;
    if (y >= top && y < top + th.length) {
      // The grip keeps the press's offset within the thumb, so the thumb doesn't jump to the
      // pointer.
      thumbGrip_ = y - top;
      RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    } else {
      // A press on the track moves a page towards it.
      const int page = std::max(1, height() - scale_.px(kBodyHeight * 2));
      scrollTo(scroll_ + (y < top ? -page : page));
    }
    return;
  }
  // A press outside any link stores a negative value, which onLeftUp treats as no link.
  pressedLink_ = linkAt(x, y);
}

void NewsView::onMouseMove(int x, int y) {
  static_cast<void>(x);
  if (!thumbGrip_) return;
  const RECT t = track();
  // The thumb top, relative to the track, is the pointer minus the grip offset; it is mapped back
  // to a page offset.
  scrollTo(ui::scrollForThumb(y - *thumbGrip_ - t.top, layout_.height, height(), t.bottom - t.top,
                              scale_.px(kMinimumThumb)));
}

void NewsView::onLeftUp(int x, int y) {
  const int pressed = pressedLink_;
  pressedLink_ = -1;
  const bool dragged = thumbGrip_.has_value();
  thumbGrip_.reset();
  if (GetCapture() == window_) ReleaseCapture();
  if (dragged) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // A release away from the pressed link, or after a bar press, opens nothing.
  if (pressed < 0 || linkAt(x, y) != pressed) return;
  const std::string& target = document_.links[static_cast<std::size_t>(pressed)];
  // The page comes from the network: only a web address goes to the shell,
  // never a program, a file, a share or a script.
  if (shop::isWebAddress(target)) openAddress_(target);
}

LRESULT NewsView::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paintWindow([this](HDC dc, const RECT&) { paint(dc); });
      return 0;
    case WM_MOUSEWHEEL: {
      // Partial deltas from fine-grained wheels add up until they make a whole notch; two deltas
      // of 60 make one. A positive delta scrolls towards the top.
      wheelRest_ += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = wheelRest_ / WHEEL_DELTA;
      wheelRest_ -= notches * WHEEL_DELTA;
      scrollTo(scroll_ - notches * scale_.px(kWheelLines * kBodyHeight));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      onLeftDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      onMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      onLeftUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      // Losing capture to another window cancels a thumb drag or a pending link press.
      if (reinterpret_cast<HWND>(lParam) != window_ && (thumbGrip_ || pressedLink_ >= 0)) {
        pressedLink_ = -1;
        thumbGrip_.reset();
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      }
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(window_, &p);
        // The hand shows only over a link, and never while the thumb is held.
        const bool overLink = !thumbGrip_ && linkAt(p.x, p.y) >= 0;
        SetCursor(LoadCursorW(nullptr, overLink ? reinterpret_cast<LPCWSTR>(IDC_HAND)
                                                : reinterpret_cast<LPCWSTR>(IDC_ARROW)));
        return TRUE;
      }
      return DefWindowProcW(window_, message, wParam, lParam);
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace win32
