// The news document set in lines at a width: word wrapping, list markers,
// the spaces between blocks, where each link lies, the scrolling range and
// the scroll bar's thumb. The system measures the characters, so the layout
// itself is plain arithmetic.
#pragma once

#include <compare>
#include <string>
#include <vector>

#include "ui/dpi_scale.h"
#include "ui/news_document.h"

namespace ui {

// The look of a piece of text: body text or a heading level, bold, italic, a link.
struct NewsFont {
  int heading = 0;
  bool bold = false;
  bool italic = false;
  bool link = false;
  auto operator<=>(const NewsFont&) const = default;
};

class NewsMetrics {
 public:
  virtual ~NewsMetrics() = default;
  // The advance of one code page 1252 character in `font`, in pixels.
  virtual int charWidth(unsigned char c, const NewsFont& font) = 0;
  // The height of a line of `font`, in pixels.
  virtual int lineHeight(const NewsFont& font) = 0;
};

// Text drawn at (x, y): y is the top of the text, which sits on the bottom of its line.
struct NewsPiece {
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  NewsFont font;
  int link = -1;
  bool operator==(const NewsPiece&) const = default;
};

struct NewsLayout {
  std::vector<NewsPiece> pieces;  // in reading order, so by line
  int height = 0;                 // of the whole text, margins included
  // The link under the point (document coordinates), -1 for none.
  int linkAt(int x, int y) const;
};

struct NewsSpacing {
  int margin = 6;       // around the text
  int indent = 20;      // per list level
  int paragraph = 6;    // below a paragraph or list
  int listItem = 2;     // below a list item
  int heading = 6;      // above and below a heading

  // These gaps on a screen of `scale` (they are given at 96 dpi).
  constexpr NewsSpacing at(const DpiScale& scale) const {
    return {scale.px(margin), scale.px(indent), scale.px(paragraph), scale.px(listItem), scale.px(heading)};
  }
};

// Lays `document` out `width` pixels wide. Words that do not fit on a line
// of their own are broken between characters.
NewsLayout layOutNews(const NewsDocument& document, int width, NewsMetrics& metrics, const NewsSpacing& spacing = {});

// The scroll offset nearest `wanted` that keeps the view inside the text.
int clampScroll(int wanted, int contentHeight, int viewHeight);

// The scroll bar's thumb on a track `track` pixels long, at least `minimum` long.
struct ScrollThumb {
  int top = 0, length = 0;
  bool operator==(const ScrollThumb&) const = default;
};
ScrollThumb scrollThumb(int offset, int contentHeight, int viewHeight, int track, int minimum);
// The scroll offset that puts the thumb's top at `thumbTop`.
int scrollForThumb(int thumbTop, int contentHeight, int viewHeight, int track, int minimum);

}  // namespace ui
