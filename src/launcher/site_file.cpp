#include "launcher/site_file.h"

#include "text/text.h"

namespace launcher {

std::string memoText(std::string_view raw) {
  const std::string_view s = text::upToNul(raw);
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string siteHostOf(std::string_view plain) { return std::string(text::beforeFirst(plain, '|')); }

}  // namespace launcher
