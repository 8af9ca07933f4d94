// The news area where the system has no HTML engine: the news page as text
// drawn straight over the skin in its colours and the labels' typeface, links
// underlined, a thin scroll bar in the skin's style, and the mouse wheel. A
// click on a link opens it with the shell only when it is a web address.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ui/dpi_scale.h"
#include "ui/news_document.h"
#include "ui/news_layout.h"
#include "win32/image_button_control.h"
#include "win32/window_object.h"

namespace win32 {

class NewsView : private WindowObject {
 public:
  // A child of `parent` at `bounds` (parent coordinates at 96 dpi) on a
  // screen of `scale`, showing the skin until a page comes; `openAddress` is
  // given the web addresses clicked.
  NewsView(HWND parent, const RECT& bounds, const ui::DpiScale& scale, BackgroundPainter background,
           std::function<void(const std::string&)> openAddress);
  ~NewsView();
  HWND handle() const { return window_; }
  // Lays the page out at the area's width, shows its top and repaints.
  void show(ui::NewsDocument document);
  // Places the area for a screen of `scale` and lays the page out again.
  void setScale(const ui::DpiScale& scale);

 private:
  // Character widths and line heights of the fonts, measured once each.
  class Metrics : public ui::NewsMetrics {
   public:
    explicit Metrics(NewsView& view) : view_(view) {}
    int charWidth(unsigned char c, const ui::NewsFont& font) override;
    int lineHeight(const ui::NewsFont& font) override;

   private:
    struct Measured {
      std::array<int, 256> widths{};
      int height = 0;
    };
    const Measured& measured(const ui::NewsFont& font);
    NewsView& view_;
    std::map<ui::NewsFont, Measured> fonts_;
  };

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void paint(HDC target);
  HFONT font(const ui::NewsFont& f);
  void layOut();
  int width() const;
  int height() const;
  RECT track() const;
  ui::ScrollThumb thumb() const;
  bool scrolls() const { return layout_.height > height(); }
  void scrollTo(int offset);
  int linkAt(int x, int y) const;
  void onLeftDown(int x, int y);
  void onMouseMove(int x, int y);
  void onLeftUp(int x, int y);

  BackgroundPainter background_;
  std::function<void(const std::string&)> openAddress_;
  RECT designBounds_;
  ui::DpiScale scale_;
  RECT bounds_;
  ui::NewsDocument document_;
  ui::NewsLayout layout_;
  std::map<ui::NewsFont, HFONT> fonts_;
  HDC measure_ = nullptr;  // a memory DC for measuring without the screen
  int scroll_ = 0;
  int wheelRest_ = 0;                // wheel turns short of a notch
  int pressedLink_ = -1;             // the link the left button went down on
  std::optional<int> thumbGrip_;     // while the thumb is dragged: where it was taken
};

}  // namespace win32
