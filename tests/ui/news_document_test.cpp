#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/news_document.h"

namespace {

using ui::NewsBlockKind;
using ui::NewsDocument;

// A block as one line: its kind ("h2", "p", "li1 3."), then its runs, bold
// as *x*, italic as _x_, a link as [x]N, a line break as "/".
std::string describe(const ui::NewsBlock& b) {
  std::string s = b.kind == NewsBlockKind::heading ? "h" + std::to_string(b.level)
                  : b.kind == NewsBlockKind::listItem ? "li" + std::to_string(b.depth) + " " + b.marker
                                                      : "p" + (b.depth > 0 ? std::to_string(b.depth) : "");
  s += " ";
  for (const auto& r : b.runs) {
    if (r.text == "\n") {
      s += "/";
      continue;
    }
    std::string t = r.text;
    if (r.link >= 0) t = "[" + t + "]" + std::to_string(r.link);
    if (r.italic) t = "_" + t + "_";
    if (r.bold) t = "*" + t + "*";
    s += t;
  }
  return s;
}

std::vector<std::string> describe(const NewsDocument& d) {
  std::vector<std::string> lines;
  for (const auto& b : d.blocks) lines.push_back(describe(b));
  return lines;
}

constexpr char kPage[] = "http://site.example/launcher/news.html";

TEST(NewsDocument, ReadsStructureAndStyles) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> blocks;
  } cases[] = {
      {"headings and paragraphs", "<h1>Title</h1><p>One  two\nthree</p><h3>Sub</h3><p>Four</p>",
       {"h1 Title", "p One two three", "h3 Sub", "p Four"}},
      {"bold and italic, nested, spaces kept between them",
       "<p>a <b>bold</b> <i>it <strong>both</strong></i>.</p>", {"p a *bold *_it _*_both_*."}},
      {"line breaks inside a paragraph, none at its end", "<p>x<br>y<br/><br></p>", {"p x/y"}},
      {"unordered and ordered lists, nested", "<ul><li>a</li><li>b<ol><li>c</li><li>d</li></ol></li></ul>",
       {"li1 \x95 a", "li1 \x95 b", "li2 1. c", "li2 2. d"}},
      {"text after a nested list stays indented", "<ul><li>a<ul><li>b</li></ul>tail</li></ul><p>out</p>",
       {"li1 \x95 a", "li2 \x95 b", "p1 tail", "p out"}},
      {"links, with a named anchor that is no link", "<p>see <a href='/n/1.html'>one</a> and <a name=x>two</a></p>",
       {"p see [one]0 and two"}},
      {"scripts, styles, forms, frames and the head are not shown",
       "<html><head><title>T</title><style>p{}</style><script>alert(1)</script></head><body>"
       "<p>shown</p><form><input value=v>form text</form><iframe src=x>frame</iframe>"
       "<noscript>ns</noscript><object>obj</object><p>end</p></body></html>",
       {"p shown", "p end"}},
      {"entities decoded, UTF-8 to code page 1252, others replaced",
       "<p>Not&iacute;cias &amp; \xC3\xA7\xC3\xA3o &euro; \xE2\x80\x9C" "q\xE2\x80\x9D \xE4\xB8\xAD</p>",
       {"p Not\xED" "cias & \xE7\xE3o \x80 \x93q\x94 ?"}},
      {"broken markup: unclosed and stray tags", "<p><b>bold<p>next</i></span><li>item",
       {"p *bold*", "p next", "li1 \x95 item"}},
      {"preformatted text keeps its lines", "<pre>a  b\nc</pre>", {"p a  b/c"}},
      {"preformatted blanks at the end go", "<pre>p\n </pre>", {"p p"}},
      {"table cells apart, rows as blocks", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
       {"p a b", "p c"}},
      {"plain text without markup", "just text", {"p just text"}},
      {"nothing but markup", "<div><span></span></div>", {}},
  };
  for (const auto& c : cases) {
    const NewsDocument d = ui::readNewsPage(c.html, kPage);
    EXPECT_EQ(describe(d), c.blocks) << c.name;
    EXPECT_FALSE(d.truncated) << c.name;
  }
}

TEST(NewsDocument, ReadsTheDeclaredOrGuessedEncoding) {
  struct Case {
    const char* name;
    std::string html;
    std::string text;
  } cases[] = {
      {"UTF-8", "<p>a\xC3\xA7\xC3\xA3o</p>", "a\xE7\xE3o"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF<p>\xC3\xA9</p>", "\xE9"},
      {"declared windows-1252", "<meta charset=\"windows-1252\"><p>a\xE7\xE3o \x80</p>", "a\xE7\xE3o \x80"},
      {"declared ISO-8859-1 in http-equiv",
       "<meta http-equiv=Content-Type content='text/html; charset=ISO-8859-1'><p>\xE9</p>", "\xE9"},
      {"undeclared bytes that are not UTF-8", "<p>\xE9t\xE9</p>", "\xE9t\xE9"},
      {"a zero byte", std::string("<p>a\0b</p>", 10), "a b"},
  };
  for (const auto& c : cases) {
    const NewsDocument d = ui::readNewsPage(c.html, kPage);
    ASSERT_EQ(d.blocks.size(), 1u) << c.name;
    ASSERT_EQ(d.blocks[0].runs.size(), 1u) << c.name;
    EXPECT_EQ(d.blocks[0].runs[0].text, c.text) << c.name;
  }
}

// An accented page under each way of naming its encoding: in the reply's
// Content-Type, in the page's meta, in both (the reply's wins, as in a
// browser) or in neither.
TEST(NewsDocument, TheRepliesCharsetWinsOverThePagesOwn) {
  const std::string utf8 = "Regi\xC3\xA3o al\xC3\xA9m";
  const std::string cp1252 = "Regi\xE3o al\xE9m";
  const std::string& shown = cp1252;  // the document's texts are code page 1252
  struct Case {
    const char* name;
    std::string contentType;  // empty: no header
    std::string meta;
    std::string body;
    std::string text;
  } cases[] = {
      {"header only: UTF-8", "text/html; charset=utf-8", "", utf8, shown},
      {"header only: windows-1252", "text/html; charset=windows-1252", "", cp1252, shown},
      {"header only: quoted, in capitals, no space", "text/html;CHARSET=\"ISO-8859-1\"", "", cp1252, shown},
      {"meta only: UTF-8", "text/html", "<meta charset='utf-8'>", utf8, shown},
      {"meta only: windows-1252", "text/html", "<meta charset='windows-1252'>", cp1252, shown},
      {"meta only, and wrong: a UTF-8 page declared windows-1252 reads as declared", "",
       "<meta charset=\"windows-1252\">", utf8, utf8},
      {"both disagreeing: a UTF-8 page whose meta says windows-1252", "text/html; charset=utf-8",
       "<meta charset=\"windows-1252\">", utf8, shown},
      {"both disagreeing: a windows-1252 page whose meta says UTF-8", "text/html; charset=windows-1252",
       "<meta http-equiv=Content-Type content='text/html; charset=utf-8'>", cp1252, shown},
      {"a charset the launcher does not know in the header leaves it to the meta", "text/html; charset=x-unknown",
       "<meta charset=\"windows-1252\">", utf8, utf8},
      {"a byte order mark wins over the header", "text/html; charset=windows-1252", "", "\xEF\xBB\xBF" + utf8,
       shown},
      {"none: UTF-8", "", "", utf8, shown},
      {"none: windows-1252, whose bytes are not UTF-8", "", "", cp1252, shown},
  };
  for (const auto& c : cases) {
    const bool bom = c.body.starts_with("\xEF\xBB\xBF");
    const std::string html = (bom ? "\xEF\xBB\xBF" : "") + std::string("<html><head>") + c.meta +
                             "</head><body><p>" + c.body.substr(bom ? 3 : 0) + "</p></body></html>";
    const NewsDocument d = ui::readNewsPage(html, kPage, c.contentType);
    ASSERT_EQ(d.blocks.size(), 1u) << c.name;
    ASSERT_EQ(d.blocks[0].runs.size(), 1u) << c.name;
    EXPECT_EQ(d.blocks[0].runs[0].text, c.text) << c.name;
  }
}

TEST(NewsDocument, ResolvesLinksAgainstThePage) {
  const NewsDocument d = ui::readNewsPage("<a href='/x'>x</a><a href='javascript:go()'>y</a>", kPage);
  EXPECT_EQ(d.links, (std::vector<std::string>{"http://site.example/x", "javascript:go()"}));
}

TEST(NewsDocument, HostilePagesGiveABoundedResult) {
  const ui::NewsLimits limits;
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "deep";
  std::string deepMismatched;
  for (int i = 0; i < 50000; ++i) deepMismatched += "<span><b>x</p>";
  std::string links = "<p>";
  for (int i = 0; i < 10000; ++i) links += "<a href='javascript:x" + std::to_string(i) + "'>l</a> ";
  std::string blocks;
  for (int i = 0; i < 20000; ++i) blocks += "<p>p</p>";
  std::string styles;
  for (int i = 0; i < 50000; ++i) styles += i % 2 ? "<b>a</b>" : "<i>b</i>";
  const std::string longWord(2 * 1024 * 1024, 'w');
  const std::string longLink = "<a href='http://x/" + std::string(10000, 'a') + "'>long</a>";

  struct Case {
    const char* name;
    const std::string& html;
  } cases[] = {{"100000 nested divs", deep},         {"deep mismatched tags", deepMismatched},
               {"10000 links", links},               {"20000 paragraphs", blocks},
               {"50000 style changes", styles},      {"a word of 2 MB", longWord},
               {"a link target of 10000 bytes", longLink}};
  for (const auto& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    const NewsDocument d = ui::readNewsPage(c.html, kPage, {}, limits);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;  // far above the time taken; a hang shows
    std::size_t runs = 0, text = 0;
    for (const auto& b : d.blocks) {
      runs += b.runs.size();
      for (const auto& r : b.runs) text += r.text.size();
    }
    EXPECT_LE(d.blocks.size(), limits.blocks) << c.name;
    EXPECT_LE(runs, limits.runs) << c.name;
    EXPECT_LE(text, limits.text) << c.name;
    EXPECT_LE(d.links.size(), limits.links) << c.name;
    for (const auto& l : d.links) EXPECT_LE(l.size(), 3 * limits.linkLength) << c.name;
  }
  EXPECT_EQ(ui::readNewsPage(links, kPage).links.size(), limits.links);
  // Elements without content close at once: many of them are no depth.
  std::string breaks = "<p>";
  for (int i = 0; i < 2000; ++i) breaks += "a<br><img src=x><hr>";
  const NewsDocument flat = ui::readNewsPage(breaks + "<b>end</b>", kPage);
  EXPECT_FALSE(flat.truncated);
  ASSERT_FALSE(flat.blocks.empty());
  EXPECT_EQ(flat.blocks.back().runs.back(), (ui::NewsRun{"end", true, false, -1}));
  EXPECT_TRUE(ui::readNewsPage(deep, kPage).truncated);
  EXPECT_TRUE(ui::readNewsPage(longLink, kPage).links.empty());
}

TEST(NewsDocument, AStopRequestEndsTheReading) {
  std::stop_source stop;
  stop.request_stop();
  const NewsDocument d = ui::readNewsPage("<p>a</p><p>b</p>", kPage, {}, {}, stop.get_token());
  EXPECT_TRUE(d.truncated);
  EXPECT_TRUE(d.blocks.empty());
}

}  // namespace
