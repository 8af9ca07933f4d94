// The configuration record as the operator keeps it in launcher/config.txt: ten
// fields separated by "|" on one line, in a text editor's encoding.
#pragma once

#include <string>
#include <string_view>

namespace site {

// Turns the file's text into the record the launcher reads (code page 1252
// bytes, before scrambling): the line break that ends the file (CR LF or LF) and
// a UTF-8 byte order mark are dropped; a text that is valid UTF-8 is converted
// to code page 1252, any other text is taken as code page 1252 already.
// Returns false with a message in `err` when a UTF-8 text holds a character that
// code page 1252 cannot carry.
bool configRecordFromText(std::string_view fileText, std::string* record, std::string* err);

}  // namespace site
