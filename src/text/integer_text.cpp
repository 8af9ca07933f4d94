#include "text/integer_text.h"

#include "text/text.h"

namespace text {

namespace {

std::optional<unsigned> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

std::optional<std::int32_t> parseHex(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const auto d = hexDigit(c);
    if (!d || value > 0x0FFFFFFFu) return std::nullopt;
    value = value << 4 | *d;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> parseDecimal(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{1} << 31) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view s) {
  s = upToNul(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) return parseHex(s.substr(1), negative);
  if (s.starts_with("0x") || s.starts_with("0X")) return parseHex(s.substr(2), negative);
  return parseDecimal(s, negative);
}

std::string invalidIntegerMessage(std::string_view s) {
  return "'" + std::string(s) + "' is not a valid integer value";
}

std::int32_t requireInteger(std::string_view s) {
  if (const auto value = parseInteger(s)) return *value;
  throw ConvertError(invalidIntegerMessage(s));
}

}  // namespace text
