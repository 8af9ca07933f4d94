// Conversion between the product's texts (code page 1252) and UTF-8, for the
// places where a text meets an interface that speaks Unicode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

std::string cp1252ToUtf8(std::string_view cp1252);

// Whether `bytes` is well-formed UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF); plain ASCII is.
bool isValidUtf8(std::string_view bytes);

// `bytes` as well-formed UTF-8: its well-formed sequences kept, every other
// byte read as code page 1252 (text that mixes the two, or is 1252 alone).
std::string toValidUtf8(std::string_view bytes);

// Empty optional when the text holds a character that code page 1252 cannot
// carry, or is not valid UTF-8.
std::optional<std::string> utf8ToCp1252(std::string_view utf8);

// For text from outside that is shown as well as it can be: each character
// code page 1252 cannot carry, and each malformed byte, becomes `replacement`.
std::string utf8ToCp1252Lossy(std::string_view utf8, char replacement = '?');

// Each byte as its UTF-16 code unit: every code page 1252 character is one.
std::u16string cp1252ToUtf16(std::string_view cp1252);

// Empty optional when a unit is not a code page 1252 character.
std::optional<std::string> utf16ToCp1252(std::u16string_view utf16);

}  // namespace text
