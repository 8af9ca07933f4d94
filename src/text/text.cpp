#include "text/text.h"

namespace text {

namespace {
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

std::string_view upToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::size_t firstDelimiter(std::string_view delimiters, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0' || delimiters.find(s[i]) != std::string_view::npos) return i;
  }
  return s.size();
}

std::string_view beforeFirst(std::string_view s, char separator) {
  const std::size_t p = s.find(separator);
  return p == std::string_view::npos ? std::string_view{} : s.substr(0, p);
}

}  // namespace text
