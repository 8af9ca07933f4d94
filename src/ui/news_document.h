// The news page as the launcher draws it without an HTML engine: headings,
// paragraphs, list items and line breaks holding bold, italic and linked
// text, read from the page's HTML with a bound on everything a hostile page
// could make grow. Nothing of the page runs: scripts, styles, forms, frames
// and embedded objects are dropped with their content; images are left out.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// A stretch of text in one style; texts are code page 1252. A run whose text
// is "\n" is a line break.
struct NewsRun {
  std::string text;
  bool bold = false;
  bool italic = false;
  int link = -1;  // index into NewsDocument::links, -1 for none
  bool operator==(const NewsRun&) const = default;
};

enum class NewsBlockKind { paragraph, heading, listItem };

struct NewsBlock {
  NewsBlockKind kind = NewsBlockKind::paragraph;
  int level = 0;       // 1 to 6 for a heading
  int depth = 0;       // how many lists the block lies in
  std::string marker;  // a list item's bullet or number ("\x95", "3.")
  std::vector<NewsRun> runs;
  bool operator==(const NewsBlock&) const = default;
};

struct NewsDocument {
  std::vector<NewsBlock> blocks;
  // The links' targets, resolved against the page's address; whether one may
  // be opened is decided at the click.
  std::vector<std::string> links;
  // A limit below cut the page short.
  bool truncated = false;
};

struct NewsLimits {
  std::size_t depth = 256;           // elements open at once; deeper, the page ends there
  std::size_t blocks = 4000;         // then the page ends
  std::size_t runs = 16000;          // then the page ends
  std::size_t text = 256 * 1024;     // bytes of text; then the page ends
  std::size_t links = 1000;          // further links show as plain text
  std::size_t linkLength = 2048;     // a longer target is no link
};

// Reads the page's bytes: UTF-8, or code page 1252 / Latin-1 when declared
// so or when its bytes are not UTF-8. As in a browser, a byte order mark
// decides first, then a charset that `contentType` (the reply's Content-Type
// header, empty when none came) names, then one the page names near its
// start; a name the launcher does not know counts as none. `pageUrl` is the
// base of relative links. A stop request ends the reading early (the result
// is then marked truncated).
NewsDocument readNewsPage(std::string_view page, std::string_view pageUrl, std::string_view contentType = {},
                          const NewsLimits& limits = {}, std::stop_token stop = {});

}  // namespace ui
