// Integers written as text, read the way the launcher's size fields have
// always been read.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace text {

// A text that is not an integer, with the message the user is shown.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value of a signed 32-bit integer text, or nothing. Accepted: leading
// spaces (0x20 only), one optional "+" or "-", then decimal digits within the
// signed 32-bit range, or hexadecimal digits after "$", "x", "X", "0x" or "0X"
// (at most 32 bits, taken as two's complement: "$FFFFFFFF" is -1). Refused:
// the empty text, blanks alone, any other blank or byte before or after the
// number. A zero byte ends the text.
std::optional<std::int32_t> parseInteger(std::string_view s);

// "'" + s + "' is not a valid integer value".
std::string invalidIntegerMessage(std::string_view s);

// parseInteger, throwing ConvertError with invalidIntegerMessage when it fails.
std::int32_t requireInteger(std::string_view s);

}  // namespace text
