#include "ui/news_layout.h"

#include <algorithm>

namespace ui {

namespace {

NewsFont fontOf(const NewsBlock& block, const NewsRun& run) {
  const bool heading = block.kind == NewsBlockKind::heading;
  return NewsFont{heading ? block.level : 0, run.bold || heading, run.italic, run.link >= 0};
}

// Fills lines from left to right; a line is placed once it is complete, on
// the bottom of its tallest font.
class LineSetter {
 public:
  LineSetter(NewsLayout& layout, NewsMetrics& metrics, int left, int right, int top)
      : layout_(layout), metrics_(metrics), left_(left), right_(std::max(right, left + 1)), top_(top), x_(left) {}

  int width(std::string_view text, const NewsFont& font) {
    int w = 0;
    for (const char c : text) w += metrics_.charWidth(static_cast<unsigned char>(c), font);
    return w;
  }

  // Places a word with the blanks that follow it; the blanks may hang past the right edge.
  void word(std::string_view word, std::string_view blanks, const NewsFont& font, int link) {
    int w = width(word, font);
    if (x_ + w > right_ && x_ > left_) newLine();
    while (x_ + w > right_ && word.size() > 1) {
      // Too long for any line: as much of it as fits, at least one character.
      std::size_t n = 0;
      int used = 0;
      while (n < word.size()) {
        const int cw = metrics_.charWidth(static_cast<unsigned char>(word[n]), font);
        if (n > 0 && x_ + used + cw > right_) break;
        used += cw;
        ++n;
      }
      add(word.substr(0, n), used, font, link);
      newLine();
      word.remove_prefix(n);
      w -= used;
    }
    add(word, w, font, link);
    if (!blanks.empty()) add(blanks, width(blanks, font), font, link);
  }

  // Ends the line even when it is empty (a line break).
  void newLine() {
    if (pending_.empty()) lineHeight_ = std::max(lineHeight_, lastHeight_);
    for (auto& p : pending_) {
      p.y = top_ + lineHeight_ - p.height;
      layout_.pieces.push_back(std::move(p));
    }
    pending_.clear();
    top_ += lineHeight_;
    lineHeight_ = 0;
    x_ = left_;
  }

  // Ends the last line if anything is on it; the top below it.
  int finish() {
    if (!pending_.empty()) newLine();
    return top_;
  }

  void font(const NewsFont& font) { lastHeight_ = metrics_.lineHeight(font); }

 private:
  void add(std::string_view text, int w, const NewsFont& font, int link) {
    if (text.empty()) return;
    const int h = metrics_.lineHeight(font);
    lineHeight_ = std::max(lineHeight_, h);
    if (!pending_.empty() && pending_.back().font == font && pending_.back().link == link &&
        pending_.back().x + pending_.back().width == x_) {
      pending_.back().text += text;
      pending_.back().width += w;
    } else {
      pending_.push_back(NewsPiece{x_, 0, w, h, std::string(text), font, link});
    }
    x_ += w;
  }

  NewsLayout& layout_;
  NewsMetrics& metrics_;
  int left_, right_, top_, x_;
  int lineHeight_ = 0;
  int lastHeight_ = 0;
  std::vector<NewsPiece> pending_;
};

}  // namespace

NewsLayout layOutNews(const NewsDocument& document, int width, NewsMetrics& metrics, const NewsSpacing& spacing) {
  NewsLayout layout;
  int top = spacing.margin;
  const NewsBlock* previous = nullptr;
  for (const NewsBlock& block : document.blocks) {
    const bool heading = block.kind == NewsBlockKind::heading;
    if (previous != nullptr) {
      const bool afterItem = previous->kind == NewsBlockKind::listItem && block.depth > 0 && !heading;
      top += heading || previous->kind == NewsBlockKind::heading ? spacing.heading
             : afterItem                                          ? spacing.listItem
                                                                  : spacing.paragraph;
    }
    const int left = std::min(spacing.margin + block.depth * spacing.indent, std::max(spacing.margin, width / 2));
    LineSetter lines(layout, metrics, left, width - spacing.margin, top);
    if (!block.runs.empty()) lines.font(fontOf(block, block.runs.front()));
    if (!block.marker.empty()) {
      // The marker hangs left of the item's text, on its first line.
      const NewsFont font = fontOf(block, NewsRun{});
      const int w = lines.width(block.marker, font) + 4;
      layout.pieces.push_back(NewsPiece{std::max(0, left - w), 0, w - 4, metrics.lineHeight(font), block.marker, font, -1});
    }
    const std::size_t markerPiece = block.marker.empty() ? 0 : layout.pieces.size();
    for (const NewsRun& run : block.runs) {
      const NewsFont font = fontOf(block, run);
      lines.font(font);
      if (run.text == "\n") {
        lines.newLine();
        continue;
      }
      std::string_view rest = run.text;
      while (!rest.empty()) {
        const std::size_t wordEnd = std::min(rest.find(' '), rest.size());
        const std::size_t blanksEnd = std::min(rest.find_first_not_of(' ', wordEnd), rest.size());
        lines.word(rest.substr(0, wordEnd), rest.substr(wordEnd, blanksEnd - wordEnd), font, run.link);
        rest.remove_prefix(blanksEnd);
      }
    }
    const int bottom = lines.finish();
    if (markerPiece > 0 && markerPiece < layout.pieces.size()) {
      // On the first line's bottom, like the text beside it.
      NewsPiece& marker = layout.pieces[markerPiece - 1];
      const NewsPiece& first = layout.pieces[markerPiece];
      marker.y = first.y + first.height - marker.height;
    } else if (markerPiece > 0) {
      layout.pieces[markerPiece - 1].y = top;
    }
    top = bottom;
    previous = &block;
  }
  layout.height = top + spacing.margin;
  return layout;
}

int NewsLayout::linkAt(int x, int y) const {
  for (const NewsPiece& p : pieces) {
    if (p.link >= 0 && x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return p.link;
  }
  return -1;
}

int clampScroll(int wanted, int contentHeight, int viewHeight) {
  return std::clamp(wanted, 0, std::max(0, contentHeight - viewHeight));
}

ScrollThumb scrollThumb(int offset, int contentHeight, int viewHeight, int track, int minimum) {
  if (contentHeight <= viewHeight || track <= 0) return ScrollThumb{0, track};
  const int length = std::clamp(static_cast<int>(static_cast<long long>(track) * viewHeight / contentHeight),
                                std::min(minimum, track), track);
  const int range = contentHeight - viewHeight;
  const int top = static_cast<int>(static_cast<long long>(track - length) * clampScroll(offset, contentHeight, viewHeight) / range);
  return ScrollThumb{top, length};
}

int scrollForThumb(int thumbTop, int contentHeight, int viewHeight, int track, int minimum) {
  const ScrollThumb thumb = scrollThumb(0, contentHeight, viewHeight, track, minimum);
  const int free = track - thumb.length;
  if (free <= 0) return 0;
  const int range = contentHeight - viewHeight;
  const long long scaled = (static_cast<long long>(std::clamp(thumbTop, 0, free)) * range + free / 2) / free;
  return clampScroll(static_cast<int>(scaled), contentHeight, viewHeight);
}

}  // namespace ui
