#include "tool/path_glob.h"

namespace tool {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches the class starting after "[" at pattern[p] against `c`; sets `end`
// to the position after "]". False with end = npos when the class is unclosed.
bool classMatches(std::string_view pattern, std::size_t p, char c, std::size_t& end) {
  bool negate = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    negate = true;
    ++p;
  }
  bool matched = false;
  bool first = true;
  const char fc = foldAscii(c);
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    first = false;
    char lo = pattern[p];
    char hi = lo;
    if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
      hi = pattern[p + 2];
      p += 3;
    } else {
      ++p;
    }
    lo = foldAscii(lo);
    hi = foldAscii(hi);
    if (static_cast<unsigned char>(lo) <= static_cast<unsigned char>(fc) &&
        static_cast<unsigned char>(fc) <= static_cast<unsigned char>(hi)) {
      matched = true;
    }
  }
  if (p >= pattern.size()) {
    end = std::string_view::npos;
    return false;
  }
  end = p + 1;
  return matched != negate && c != '/';
}

bool matchFrom(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
  while (p < pattern.size()) {
    const char pc = pattern[p];
    if (pc == '*') {
      if (p + 1 < pattern.size() && pattern[p + 1] == '*') {
        std::size_t rest = p + 2;
        const bool folders = rest < pattern.size() && pattern[rest] == '/';
        if (folders) {
          // "**/": no folder at all, or any run ending just after a "/".
          if (matchFrom(pattern, rest + 1, text, t)) return true;
          for (std::size_t k = t; k < text.size(); ++k) {
            if (text[k] == '/' && matchFrom(pattern, rest + 1, text, k + 1)) return true;
          }
          return false;
        }
        for (std::size_t k = t; k <= text.size(); ++k) {
          if (matchFrom(pattern, rest, text, k)) return true;
        }
        return false;
      }
      for (std::size_t k = t; k <= text.size(); ++k) {
        if (matchFrom(pattern, p + 1, text, k)) return true;
        if (k < text.size() && text[k] == '/') break;
      }
      return false;
    }
    if (t >= text.size()) return false;
    if (pc == '?') {
      if (text[t] == '/') return false;
      ++p;
      ++t;
    } else if (pc == '[') {
      std::size_t end = 0;
      if (classMatches(pattern, p + 1, text[t], end)) {
        p = end;
        ++t;
      } else if (end == std::string_view::npos) {
        // An unclosed "[" stands for itself.
        if (text[t] != '[') return false;
        ++p;
        ++t;
      } else {
        return false;
      }
    } else {
      if (foldAscii(pc) != foldAscii(text[t])) return false;
      ++p;
      ++t;
    }
  }
  return t == text.size();
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text) { return matchFrom(pattern, 0, text, 0); }

bool globExcludes(std::string_view pattern, std::string_view relativePath, bool isFolder) {
  if (!pattern.empty() && pattern.back() == '/') {
    if (!isFolder) return false;
    pattern.remove_suffix(1);
  }
  if (pattern.find('/') == std::string_view::npos) {
    const std::size_t slash = relativePath.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
    return globMatches(pattern, name);
  }
  if (pattern.front() == '/') pattern.remove_prefix(1);
  return globMatches(pattern, relativePath);
}

}  // namespace tool
