/*
 * Resolves a link's href against the page address into one ASCII string. The href is first
 * stripped of tabs and line ends and trimmed of spaces and form feeds. It is then taken as it
 * stands if it has its own scheme, or if the base lacks "://". Otherwise it is joined to the
 * base's scheme, origin, path or folder, depending on how it begins. Every control byte, space and
 * non-ASCII byte of the result is then percent-encoded.
 */
#include "ui/news_link.h"

#include <algorithm>
#include <cctype>

namespace ui {

std::string resolveNewsLink(std::string_view base, std::string_view href) {
  std::string h;
  for (const char c : href) {
    if (c != '\t' && c != '\n' && c != '\r') h += c;
  }
  const auto first = h.find_first_not_of(" \f");
  const auto last = h.find_last_not_of(" \f");
  h = first == std::string::npos ? std::string() : h.substr(first, last - first + 1);

  std::string target;
  const auto colon = h.find(':');
  // A scheme needs a letter first, then only letters, digits, '+', '-' or '.', up to a colon that
  // comes before any '/', '?' or '#'. So "mailto:x" has one, while "a/b:c" does not and is
  // resolved as a relative path.
  const bool hasScheme = colon != std::string::npos && colon > 0 && h.find_first_of("/?#") > colon &&
                         std::isalpha(static_cast<unsigned char>(h[0])) &&
                         std::all_of(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                         });
  const auto schemeEnd = base.find("://");
  if (hasScheme || schemeEnd == std::string_view::npos) {
    target = h;
  } else {
    const std::size_t hostStart = schemeEnd + 3;
    const std::size_t pathStart = std::min(base.find_first_of("/?#", hostStart), base.size());
    const std::string_view origin = base.substr(0, pathStart);
    std::string_view path = base.substr(pathStart);
    path = path.substr(0, std::min(path.find('#'), path.size()));
    if (h.starts_with("//")) {
      target = std::string(base.substr(0, schemeEnd + 1)) + h;
    } else if (h.starts_with("/")) {
      target = std::string(origin) + h;
    } else if (h.starts_with("#")) {
      target = std::string(origin) + std::string(path) + h;
    } else if (h.starts_with("?")) {
      target = std::string(origin) + std::string(path.substr(0, std::min(path.find('?'), path.size()))) + h;
    } else {
      const std::string_view folder = path.substr(0, std::min(path.find('?'), path.size()));
      const std::size_t slash = folder.rfind('/');
      target = std::string(origin) + (slash == std::string_view::npos ? "/" : std::string(folder.substr(0, slash + 1))) + h;
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : target) {
    const auto b = static_cast<unsigned char>(c);
    // '%' itself is left alone, so escapes already in the href pass through unchanged; a space
    // becomes "%20".
    if (b <= 0x20 || b >= 0x7F) {
      encoded += '%';
      encoded += kHex[b >> 4];
      encoded += kHex[b & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

}  // namespace ui
