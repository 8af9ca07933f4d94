// Request targets to file names: strict percent-decoding of a target's path and
// the choice between UTF-8 and code page 1252 for the bytes it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace site {

// Percent-decodes the path part of a request target (the text before any "?").
// Refuses (empty optional) a "%" not followed by two hexadecimal digits, an
// escaped "/" (it would add a separator the client did not write), and any
// control byte, raw or escaped (NUL included). Raw bytes from 0x80 up are kept:
// some clients send file names unescaped.
std::optional<std::string> decodeTargetPath(std::string_view path);


// File names on disk are UTF-8. Bytes that are not valid UTF-8 are taken as
// code page 1252, the launcher's own text, and converted, so that a client that
// sends its names unconverted still finds the file.
std::string fileNameToUtf8(std::string_view bytes);

}  // namespace site
