#include "text/cp1252.h"

#include <array>
#include <cstdint>

namespace text {

namespace {

// Code points of the bytes 0x80 to 0x9F; the five bytes code page 1252 leaves
// undefined map to the C1 controls of the same value, as Windows does.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t codePointOf(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80u] : char32_t{b};
}

std::optional<unsigned char> byteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == cp) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct Utf8Sequence {
  char32_t codePoint;
  std::size_t length;
};

// The well-formed UTF-8 sequence at `i` (shortest form, no surrogate, at most
// U+10FFFF), or nothing.
std::optional<Utf8Sequence> decodeUtf8(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    return Utf8Sequence{lead, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (cont & 0x3Fu);
  }
  const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Sequence{cp, length};
}

}  // namespace

std::string cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char c : cp1252) appendUtf8(out, codePointOf(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto decoded = decodeUtf8(utf8, i);
    if (!decoded) return std::nullopt;
    const auto b = byteOf(decoded->codePoint);
    if (!b) return std::nullopt;
    out += static_cast<char>(*b);
    i += decoded->length;
  }
  return out;
}

std::string utf8ToCp1252Lossy(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto decoded = decodeUtf8(utf8, i);
    const auto b = decoded ? byteOf(decoded->codePoint) : std::nullopt;
    out += b ? static_cast<char>(*b) : replacement;
    i += decoded ? decoded->length : 1;
  }
  return out;
}

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto decoded = decodeUtf8(bytes, i);
    if (decoded) {
      out.append(bytes.substr(i, decoded->length));
      i += decoded->length;
    } else {
      appendUtf8(out, codePointOf(static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return out;
}

std::u16string cp1252ToUtf16(std::string_view cp1252) {
  std::u16string out;
  out.reserve(cp1252.size());
  for (char c : cp1252) out += static_cast<char16_t>(codePointOf(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> utf16ToCp1252(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (const char16_t unit : utf16) {
    const auto b = byteOf(unit);
    if (!b) return std::nullopt;
    out += static_cast<char>(*b);
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto decoded = decodeUtf8(bytes, i);
    if (!decoded) return false;
    i += decoded->length;
  }
  return true;
}

}  // namespace text
