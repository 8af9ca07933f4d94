#include "ui/news_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "text/cp1252.h"
#include "text/text.h"
#include "ui/news_link.h"

namespace ui {

namespace {

using Name = std::string_view;

bool among(Name name, std::initializer_list<Name> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Content that is never shown: what would run, take input, or come from elsewhere.
bool isDropped(Name n) {
  return among(n, {"script", "style", "noscript", "template", "iframe", "frame", "frameset", "noframes", "object",
                   "embed", "applet", "form", "select", "textarea", "button", "option", "head", "title", "svg", "math",
                   "canvas", "video", "audio"});
}

bool isBlock(Name n) {
  return among(n, {"p", "div", "section", "article", "header", "footer", "main", "aside", "nav", "blockquote",
                   "center", "table", "tr", "dl", "dt", "dd", "figure", "figcaption", "address", "hr", "pre", "body",
                   "html", "caption", "fieldset", "details", "summary"});
}

int headingLevel(Name n) {
  if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') return n[1] - '0';
  return 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// What an open element changed, undone when it ends.
struct Open {
  bool bold = false, italic = false, dropped = false, pre = false, list = false, block = false;
  int heading = 0;
  bool listItem = false;
  bool link = false;
  int previousLink = -1;
};

struct List {
  bool ordered = false;
  int next = 1;
};

class Builder {
 public:
  Builder(const NewsLimits& limits, std::string_view base, std::stop_token stop)
      : limits_(limits), base_(base), stop_(std::move(stop)) {}

  void attach(xmlParserCtxtPtr ctxt) { ctxt_ = ctxt; }

  void start(Name name, const xmlChar** atts) {
    if (halted()) return;
    if (open_.size() >= limits_.depth) return halt();
    Open o;
    if (dropped_ > 0 || isDropped(name)) {
      o.dropped = true;
      ++dropped_;
      open_.push_back(o);
      return;
    }
    if (name == "br") {
      lineBreak();
    } else if (name == "b" || name == "strong") {
      o.bold = true;
    } else if (among(name, {"i", "em", "cite", "var", "dfn"})) {
      o.italic = true;
    } else if (name == "td" || name == "th") {
      pendingSpace_ = true;
    } else if (name == "ul" || name == "ol" || name == "menu") {
      breakBlock();
      o.list = true;
      lists_.push_back(List{name == "ol", 1});
    } else if (name == "li") {
      breakBlock();
      o.listItem = true;
      startListItem();
    } else if (const int level = headingLevel(name); level > 0) {
      breakBlock();
      o.heading = level;
      block_.kind = NewsBlockKind::heading;
      block_.level = level;
    } else if (name == "a") {
      startLink(o, atts);
    } else if (isBlock(name)) {
      breakBlock();
      o.block = true;
      o.pre = name == "pre";
    }
    if (o.bold) ++bold_;
    if (o.italic) ++italic_;
    if (o.pre) ++pre_;
    open_.push_back(o);
  }

  void end() {
    if (halted() || open_.empty()) return;
    const Open o = open_.back();
    open_.pop_back();
    if (o.dropped) {
      --dropped_;
      return;
    }
    if (o.bold) --bold_;
    if (o.italic) --italic_;
    if (o.pre) --pre_;
    if (o.link) link_ = o.previousLink;
    if (o.list) {
      lists_.pop_back();
      breakBlock();
    }
    if (o.listItem || o.heading > 0 || o.block) breakBlock();
  }

  void characters(const xmlChar* ch, int len) {
    if (halted() || dropped_ > 0 || len <= 0) return;
    const std::string text = text::utf8ToCp1252Lossy(
        std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
    for (const char c : text) {
      if (pre_ > 0 && c == '\n') {
        lineBreak();
      } else if (pre_ > 0 && c == '\r') {
        continue;
      } else if (pre_ == 0 && isSpace(c)) {
        pendingSpace_ = true;
      } else {
        // A collapsed blank belongs to the text before it, no link starts or ends with one.
        if (pendingSpace_ && hasText()) {
          const NewsRun& last = block_.runs.back();
          put(' ', last.bold, last.italic, last.link == link_ ? link_ : -1);
        }
        pendingSpace_ = false;
        put(isSpace(c) ? ' ' : c);
      }
      if (halted()) return;
    }
  }

  NewsDocument finish() {
    if (!halted()) breakBlock();
    return std::move(document_);
  }

 private:
  bool halted() {
    if (!halted_ && stop_.stop_requested()) halt();
    return halted_;
  }

  void halt() {
    halted_ = true;
    document_.truncated = true;
    if (ctxt_ != nullptr) xmlStopParser(ctxt_);
  }

  bool hasText() const {
    return !block_.runs.empty() && !block_.runs.back().text.empty() && block_.runs.back().text != "\n";
  }

  void put(char c) { put(c, bold_ > 0, italic_ > 0, link_); }

  void put(char c, bool bold, bool italic, int link) {
    if (textBytes_ >= limits_.text) return halt();
    ++textBytes_;
    if (block_.runs.empty() || block_.runs.back().text == "\n" || block_.runs.back().bold != bold ||
        block_.runs.back().italic != italic || block_.runs.back().link != link) {
      if (!addRun()) return;
      block_.runs.back() = NewsRun{"", bold, italic, link};
    }
    block_.runs.back().text += c;
  }

  bool addRun() {
    if (runs_ >= limits_.runs) {
      halt();
      return false;
    }
    ++runs_;
    block_.runs.emplace_back();
    return true;
  }

  void lineBreak() {
    pendingSpace_ = false;
    if (!addRun()) return;
    block_.runs.back().text = "\n";
  }

  void startListItem() {
    block_.kind = NewsBlockKind::listItem;
    block_.depth = std::max<int>(1, static_cast<int>(lists_.size()));
    if (!lists_.empty() && lists_.back().ordered) {
      block_.marker = std::to_string(lists_.back().next) + ".";
      if (lists_.back().next < INT_MAX) ++lists_.back().next;
    } else {
      block_.marker = "\x95";
    }
  }

  void startLink(Open& o, const xmlChar** atts) {
    for (std::size_t i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
      if (std::strcmp(reinterpret_cast<const char*>(atts[i]), "href") != 0 || atts[i + 1] == nullptr) continue;
      const std::string_view href(reinterpret_cast<const char*>(atts[i + 1]));
      if (href.empty() || href.size() > limits_.linkLength || document_.links.size() >= limits_.links) return;
      o.link = true;
      o.previousLink = link_;
      link_ = static_cast<int>(document_.links.size());
      document_.links.push_back(resolveNewsLink(base_, href));
      return;
    }
  }

  // Ends the block being filled, dropping blanks and line breaks at its end;
  // the next one is a paragraph at the present list depth.
  void breakBlock() {
    pendingSpace_ = false;
    auto& runs = block_.runs;
    while (!runs.empty()) {
      std::string& last = runs.back().text;
      const std::size_t end = last == "\n" ? std::string::npos : last.find_last_not_of(' ');
      if (end != std::string::npos) {
        last.erase(end + 1);
        break;
      }
      runs.pop_back();
    }
    if (!runs.empty()) {
      if (document_.blocks.size() >= limits_.blocks) return halt();
      document_.blocks.push_back(std::move(block_));
    }
    block_ = NewsBlock{};
    block_.depth = static_cast<int>(lists_.size());
  }

  const NewsLimits& limits_;
  std::string_view base_;
  std::stop_token stop_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  NewsDocument document_;
  std::vector<Open> open_;
  std::vector<List> lists_;
  NewsBlock block_;
  int bold_ = 0, italic_ = 0, pre_ = 0, dropped_ = 0;
  int link_ = -1;
  bool pendingSpace_ = false;
  bool halted_ = false;
  std::size_t textBytes_ = 0, runs_ = 0;
};

Builder& builderOf(void* ctx) {
  // The parser hands each callback its context, whose user data is the builder.
  return *static_cast<Builder*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

void onStart(void* ctx, const xmlChar* name, const xmlChar** atts) {
  builderOf(ctx).start(reinterpret_cast<const char*>(name), atts);
}
void onEnd(void* ctx, const xmlChar*) { builderOf(ctx).end(); }
void onCharacters(void* ctx, const xmlChar* ch, int len) { builderOf(ctx).characters(ch, len); }
void onRawText(void*, const xmlChar*, int) {}  // the content of script and style
void ignoreMessage(void*, const char*, ...) {}

enum class Charset { unknown, utf8, latin };

Charset charsetNamed(std::string_view upperName) {
  if (among(upperName, {"WINDOWS-1252", "CP1252", "ISO-8859-1", "ISO8859-1", "LATIN1", "ISO-8859-15", "US-ASCII",
                        "ASCII"})) {
    return Charset::latin;
  }
  return among(upperName, {"UTF-8", "UTF8"}) ? Charset::utf8 : Charset::unknown;
}

// The charset that the first "charset" name in the first 1024 bytes of
// `text` (a page's head, or a Content-Type value) names.
Charset declaredCharset(std::string_view text) {
  const std::string head = text::upperAscii(text.substr(0, 1024));
  for (std::size_t at = head.find("CHARSET"); at != std::string::npos; at = head.find("CHARSET", at + 1)) {
    std::size_t i = at + 7;
    while (i < head.size() && (isSpace(head[i]) || head[i] == '=' || head[i] == '"' || head[i] == '\'')) ++i;
    std::size_t j = i;
    while (j < head.size() && (std::isalnum(static_cast<unsigned char>(head[j])) || head[j] == '-' || head[j] == '_'))
      ++j;
    if (j > i) return charsetNamed(std::string_view(head).substr(i, j - i));
  }
  return Charset::unknown;
}

std::string pageAsUtf8(std::string_view page, std::string_view contentType) {
  if (page.starts_with("\xEF\xBB\xBF")) return text::toValidUtf8(page.substr(3));
  // The reply's header wins over the page's own declaration.
  Charset charset = declaredCharset(contentType);
  if (charset == Charset::unknown) charset = declaredCharset(page);
  if (charset == Charset::latin) return text::cp1252ToUtf8(page);
  return text::toValidUtf8(page);
}

}  // namespace

NewsDocument readNewsPage(std::string_view page, std::string_view pageUrl, std::string_view contentType,
                          const NewsLimits& limits, std::stop_token stop) {
  std::string utf8 = pageAsUtf8(page, contentType);
  // The parser takes a NUL as the end of its input.
  std::replace(utf8.begin(), utf8.end(), '\0', ' ');
  Builder builder(limits, pageUrl, std::move(stop));
  if (utf8.empty() || utf8.size() > INT_MAX) return builder.finish();

  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, ignoreMessage);
  htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(utf8.data(), static_cast<int>(utf8.size()));
  if (ctxt == nullptr) return builder.finish();
  htmlSAXHandler sax{};
  sax.startElement = onStart;
  sax.endElement = onEnd;
  sax.characters = onCharacters;
  sax.ignorableWhitespace = onCharacters;
  sax.cdataBlock = onRawText;
  sax.initialized = 1;  // the element callbacks without namespaces
  xmlSAXHandler* own = ctxt->sax;
  ctxt->sax = &sax;
  ctxt->userData = ctxt;
  ctxt->_private = &builder;
  builder.attach(ctxt);
  htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC |
                               HTML_PARSE_NODEFDTD);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  htmlParseDocument(ctxt);
  ctxt->sax = own;
  if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  htmlFreeParserCtxt(ctxt);
  return builder.finish();
}

}  // namespace ui
