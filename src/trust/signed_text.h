// The pieces the signed texts of an update (the manifest, the key rotation
// statements) are written with: LF lines, decimals without leading zeros and
// lower-case hexadecimal, each with one text only, so that what is signed can
// be read back exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace trust::signed_text {

// Decimal digits without a sign or a leading zero.
std::optional<std::uint64_t> parseDecimal(std::string_view s);

// The lines of a text, without their line ends; a last line without one
// (a text cut short) is a line too.
std::vector<std::string_view> linesOf(std::string_view text);

// Exactly 2 * N lower-case hexadecimal digits.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parseLowerHex(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  if (hex.size() != 2 * N) return std::nullopt;
  for (const char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  std::size_t length = 0;
  if (sodium_hex2bin(out.data(), N, hex.data(), hex.size(), nullptr, &length, nullptr) != 0 || length != N) {
    return std::nullopt;
  }
  return out;
}

template <std::size_t N>
std::string lowerHex(const std::array<std::uint8_t, N>& bytes) {
  std::string hex(2 * N + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), N);
  hex.pop_back();
  return hex;
}

}  // namespace trust::signed_text
