#include "tool/terminal_text.h"

#include <cstdio>

#include "text/cp1252.h"

namespace tool {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void appendHexEscape(std::string& out, unsigned char b) {
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(b));
  out += buffer;
}

}  // namespace

std::string quotedUtf8(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0x80) {
      const std::size_t length = utf8SequenceLength(utf8, i);
      if (length == 0) {
        appendHexEscape(out, b);
        ++i;
      } else {
        out.append(utf8.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (b) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          appendHexEscape(out, b);
        } else {
          out += static_cast<char>(b);
        }
    }
    ++i;
  }
  return out + "\"";
}

std::string quotedCp1252(std::string_view cp1252) { return quotedUtf8(text::cp1252ToUtf8(cp1252)); }

}  // namespace tool
