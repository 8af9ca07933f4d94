// Single-byte text helpers with the launcher's semantics: texts are byte strings
// (code page 1252), and "blank" means any byte from 0 to 32.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Removes every byte from 0 to 32 at both ends, nothing in between.
std::string_view trim(std::string_view s);

// The text up to (not including) its first zero byte, as a text control holds it.
std::string_view upToNul(std::string_view s);

// Upper-cases the letters a to z only; every other byte is kept.
std::string upperAscii(std::string_view s);

// Number of bytes of `s` before the first byte that occurs in `delimiters`, or
// before a zero byte; the length of `s` when neither occurs.
std::size_t firstDelimiter(std::string_view delimiters, std::string_view s);

// The part of `s` before the first `separator`; empty when there is none.
std::string_view beforeFirst(std::string_view s, char separator);

}  // namespace text
