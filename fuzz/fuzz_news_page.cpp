// The news page as the launcher reads it without an HTML engine: any bytes
// read into a document within small limits, and the document laid out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/news_document.h"
#include "ui/news_layout.h"

namespace {

struct Metrics : ui::NewsMetrics {
  int charWidth(unsigned char c, const ui::NewsFont& f) override { return 3 + c % 5 + (f.bold ? 1 : 0); }
  int lineHeight(const ui::NewsFont& f) override { return 10 + 2 * f.heading; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the layout's width; the bytes before the first NUL
  // within the next 128, when there is one, are the reply's Content-Type.
  const int width = 8 + data[0] * 3;
  std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view contentType;
  if (const std::size_t nul = page.substr(0, 128).find('\0'); nul != std::string_view::npos) {
    contentType = page.substr(0, nul);
    page.remove_prefix(nul + 1);
  }
  ui::NewsLimits limits;
  limits.depth = 40;
  limits.blocks = 50;
  limits.runs = 200;
  limits.text = 4000;
  limits.links = 20;
  limits.linkLength = 100;
  const ui::NewsDocument d = ui::readNewsPage(page, "http://site.example/launcher/meio.php", contentType, limits);

  std::size_t runs = 0, text = 0;
  if (d.blocks.size() > limits.blocks || d.links.size() > limits.links) __builtin_trap();
  for (const auto& b : d.blocks) {
    if (b.runs.empty()) __builtin_trap();
    if (b.kind == ui::NewsBlockKind::heading && (b.level < 1 || b.level > 6)) __builtin_trap();
    for (const auto& r : b.runs) {
      ++runs;
      text += r.text.size();
      if (r.text.empty()) __builtin_trap();
      if (r.text != "\n" && r.text.find('\n') != std::string::npos) __builtin_trap();
      if (r.link < -1 || r.link >= static_cast<int>(d.links.size())) __builtin_trap();
    }
  }
  if (runs > limits.runs || text > limits.text) __builtin_trap();
  for (const auto& l : d.links) {
    // Nothing in a target can end it early in the shell's reading.
    for (const char c : l) {
      if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) __builtin_trap();
    }
  }

  Metrics metrics;
  const ui::NewsLayout layout = ui::layOutNews(d, width, metrics);
  std::size_t laid = 0;
  for (const auto& p : layout.pieces) {
    if (p.x < 0 || p.y < 0 || p.y + p.height > layout.height) __builtin_trap();
    laid += p.text.size();
  }
  if (laid > text + d.blocks.size() * 12) __builtin_trap();  // the text and the list markers, nothing more
  return 0;
}
