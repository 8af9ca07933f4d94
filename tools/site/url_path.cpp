// Request targets to file names.
#include "url_path.h"

#include "text/cp1252.h"

namespace site {

namespace {

// Maps one hexadecimal digit of either case to its value, e.g. 'B' to 11; -1 marks any other byte,
// which the caller refuses.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isControl(unsigned char b) { return b < 0x20 || b == 0x7F; }

}  // namespace

std::optional<std::string> decodeTargetPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto b = static_cast<unsigned char>(path[i]);
    if (path[i] == '%') {
      // A "%" needs two bytes after it: for "%4" at the end, size minus i is 2 and the path is
      // refused.
      if (path.size() - i < 3) return std::nullopt;
      const int high = hexValue(path[i + 1]);
      const int low = hexValue(path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // E.g. "%41" gives 4*16+1 = 65, "A"; the decoded byte then meets the same control check as a
      // raw one.
      b = static_cast<unsigned char>(high * 16 + low);
      if (b == '/') return std::nullopt;
      i += 2;
    }
    if (isControl(b)) return std::nullopt;
    out += static_cast<char>(b);
  }
  return out;
}

std::string fileNameToUtf8(std::string_view bytes) {
  if (text::isValidUtf8(bytes)) return std::string(bytes);
  return text::cp1252ToUtf8(bytes);
}

}  // namespace site
