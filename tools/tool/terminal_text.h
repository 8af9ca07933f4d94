// Showing texts on the operator's terminal: quoted, with blanks at the ends,
// control bytes and undecodable bytes made visible.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// `utf8` in double quotes; control bytes, '"', '\' and bytes that are not
// UTF-8 are written as C escapes (\t, \r, \n, \", \\, \xNN).
std::string quotedUtf8(std::string_view utf8);

// The same for a code page 1252 text, converted to UTF-8 first.
std::string quotedCp1252(std::string_view cp1252);

}  // namespace tool
