#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/news_layout.h"

namespace {

using ui::NewsFont;

// Every character 6 pixels wide (7 in bold); lines 10 high, 20 for headings.
struct FixedMetrics : ui::NewsMetrics {
  int charWidth(unsigned char, const NewsFont& f) override { return f.bold ? 7 : 6; }
  int lineHeight(const NewsFont& f) override { return f.heading > 0 ? 20 : 10; }
};

// Each piece as "x,y text" with a link as "@N".
std::vector<std::string> describe(const ui::NewsLayout& l) {
  std::vector<std::string> out;
  for (const auto& p : l.pieces) {
    out.push_back(std::to_string(p.x) + "," + std::to_string(p.y) + " " + p.text +
                  (p.link >= 0 ? "@" + std::to_string(p.link) : ""));
  }
  return out;
}

ui::NewsBlock paragraph(std::vector<ui::NewsRun> runs, int depth = 0) {
  return ui::NewsBlock{ui::NewsBlockKind::paragraph, 0, depth, "", std::move(runs)};
}

TEST(NewsLayout, SetsBlocksInLines) {
  const ui::NewsSpacing spacing{2, 10, 4, 1, 3};  // margin, indent, paragraph, item, heading
  struct Case {
    const char* name;
    int width;
    std::vector<ui::NewsBlock> blocks;
    std::vector<std::string> pieces;
    int height;
  } cases[] = {
      {"a short paragraph", 100, {paragraph({{"one two"}})}, {"2,2 one two"}, 14},
      {"wraps between words; the blank hangs at the line's end", 56,  // 52 pixels of text room
       {paragraph({{"aaa bbb ccc"}})},
       {"2,2 aaa bbb ", "2,12 ccc"}, 24},
      {"a word too long for a line is broken", 40, {paragraph({{"abcdefghij"}})},
       {"2,2 abcdef", "2,12 ghij"}, 24},
      {"a line break, and an empty line from two", 100,
       {paragraph({{"a"}, {"\n"}, {"b"}, {"\n"}, {"\n"}, {"c"}})},
       {"2,2 a", "2,12 b", "2,32 c"}, 44},
      {"styles in one line; a link is its own piece", 100,
       {paragraph({{"x "}, {"bold", true}, {" "}, {"go", false, false, 0}})},
       {"2,2 x ", "14,2 bold", "42,2  ", "48,2 go@0"}, 14},
      {"a heading, then a paragraph: the heading's space, its taller line", 100,
       {ui::NewsBlock{ui::NewsBlockKind::heading, 1, 0, "", {{"Hi"}}}, paragraph({{"p"}})},
       {"2,2 Hi", "2,25 p"}, 37},
      {"list items: indented, the marker hanging left, items close together", 100,
       {ui::NewsBlock{ui::NewsBlockKind::listItem, 0, 1, "1.", {{"a"}}},
        ui::NewsBlock{ui::NewsBlockKind::listItem, 0, 2, "\x95", {{"b"}}}, paragraph({{"c"}})},
       {"0,2 1.", "12,2 a", "12,13 \x95", "22,13 b", "2,27 c"}, 39},
      {"text on a mixed line sits on its bottom", 100,
       {ui::NewsBlock{ui::NewsBlockKind::paragraph, 0, 0, "", {{"a"}, {"\n"}, {"b"}}}},
       {"2,2 a", "2,12 b"}, 24},
  };
  FixedMetrics metrics;
  for (const auto& c : cases) {
    ui::NewsDocument d;
    d.blocks = c.blocks;
    const ui::NewsLayout l = ui::layOutNews(d, c.width, metrics, spacing);
    EXPECT_EQ(describe(l), c.pieces) << c.name;
    EXPECT_EQ(l.height, c.height) << c.name;
  }
}

TEST(NewsLayout, FindsTheLinkUnderThePointer) {
  ui::NewsDocument d;
  d.blocks = {paragraph({{"see "}, {"here", false, false, 0}, {" and "}, {"there", false, false, 1}})};
  FixedMetrics metrics;
  const ui::NewsLayout l = ui::layOutNews(d, 200, metrics, ui::NewsSpacing{0, 10, 0, 0, 0});
  struct Case {
    int x, y, link;
  } cases[] = {{0, 0, -1}, {24, 0, 0}, {47, 9, 0}, {48, 5, -1}, {78, 5, 1}, {107, 5, 1}, {108, 5, -1}, {30, 10, -1}};
  for (const auto& c : cases) EXPECT_EQ(l.linkAt(c.x, c.y), c.link) << c.x << "," << c.y;
}

TEST(NewsLayout, ScrollsWithinTheText) {
  struct Case {
    int wanted, content, view, expected;
  } cases[] = {{-5, 500, 200, 0}, {100, 500, 200, 100}, {400, 500, 200, 300}, {50, 150, 200, 0}};
  for (const auto& c : cases) EXPECT_EQ(ui::clampScroll(c.wanted, c.content, c.view), c.expected);

  struct ThumbCase {
    int offset, content, view, track;
    ui::ScrollThumb thumb;
  } thumbs[] = {
      {0, 400, 200, 200, {0, 100}},      // half the text shows: half the track
      {200, 400, 200, 200, {100, 100}},  // at the end
      {100, 400, 200, 200, {50, 100}},
      {0, 100000, 200, 200, {0, 20}},    // never shorter than the minimum
      {0, 100, 200, 200, {0, 200}},      // all of it shows
  };
  for (const auto& t : thumbs) {
    EXPECT_EQ(ui::scrollThumb(t.offset, t.content, t.view, t.track, 20), t.thumb) << t.offset << "/" << t.content;
    if (t.content > t.view) {
      EXPECT_EQ(ui::scrollForThumb(t.thumb.top, t.content, t.view, t.track, 20), t.offset) << t.offset;
    }
  }
  EXPECT_EQ(ui::scrollForThumb(-40, 400, 200, 200, 20), 0);
  EXPECT_EQ(ui::scrollForThumb(1000, 400, 200, 200, 20), 200);
}

TEST(NewsLayout, AHostilePageLaysOutInBoundedLines) {
  ui::NewsDocument d;
  d.blocks = {paragraph({{std::string(256 * 1024, 'w')}})};
  FixedMetrics metrics;
  const ui::NewsLayout l = ui::layOutNews(d, 10, metrics);  // narrower than the margins
  std::size_t chars = 0;
  for (const auto& p : l.pieces) chars += p.text.size();
  EXPECT_EQ(chars, 256u * 1024u);
  EXPECT_LE(l.pieces.size(), 256u * 1024u);
}

}  // namespace
