// The part of a file a GET's Range header asks for.
#include "byte_range.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace site {

namespace {

// Both the value number saturates at and the open end of "A-" until that end is cut to the file.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are stripped, and only from the two ends.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only; used to match the unit name.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Decimal digits only, at least one; saturates at the largest value.
std::optional<std::uint64_t> number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test asks whether value * 10 + digit would pass the largest value without computing it;
    // once saturated the value stays there, so "99999999999999999999" yields the largest value.
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  return value;
}

RangeAnswer whole() { return {}; }
RangeAnswer notSatisfiable() { return {RangeAnswer::Kind::NotSatisfiable, 0, 0}; }
RangeAnswer part(std::uint64_t first, std::uint64_t length) { return {RangeAnswer::Kind::Part, first, length}; }

}  // namespace

RangeAnswer answerRange(std::string_view value, std::uint64_t size) {
  value = trimmed(value);
  const auto equals = value.find('=');
  // No "=", or a unit other than bytes in any case, gets the whole file: "items=0-9" is ignored.
  if (equals == std::string_view::npos || !equalsIgnoringCase(value.substr(0, equals), "bytes")) return whole();

  std::vector<std::string_view> specs;
  // Splits on commas and drops empty elements, so "bytes=, 0-9 ," leaves the single spec "0-9".
  for (auto rest = value.substr(equals + 1);;) {
    const auto comma = rest.find(',');
    const auto spec = trimmed(rest.substr(0, comma));
    if (!spec.empty()) specs.push_back(spec);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (specs.size() != 1) return whole();  // none, or several: no multipart replies
  const auto spec = specs.front();
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole();

  // For a file of 100 bytes, "-30" gives first 70 and length 30, while "-500" gives all 100 bytes
  // as a Part from 0.
  if (dash == 0) {  // the last N bytes
    const auto suffix = number(spec.substr(1));
    if (!suffix) return whole();
    if (*suffix == 0) return notSatisfiable();
    if (size == 0) return whole();
    return *suffix >= size ? part(0, size) : part(size - *suffix, *suffix);
  }
  const auto first = number(spec.substr(0, dash));
  if (!first) return whole();
  // With no end given, last stays at the largest value and is cut to the file below.
  std::uint64_t last = kLargest;
  if (dash + 1 < spec.size()) {
    const auto given = number(spec.substr(dash + 1));
    if (!given || *given < *first) return whole();
    last = *given;
  }
  // With size 100, "bytes=90-200" becomes first 90 and length 10, and "bytes=100-" is
  // NotSatisfiable; a size of 0 always stops here, so size - 1 below never runs with size 0.
  if (*first >= size) return notSatisfiable();
  if (last >= size) last = size - 1;
  return part(*first, last - *first + 1);
}

}  // namespace site
