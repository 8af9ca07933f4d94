// The configuration record: ten fields separated by "|", as the site's
// configuration service sends them (descrambled).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

struct ConfigRecord {
  std::string GameExe;           // 1: the game executable in the client folder
  std::string GameWindowName;    // 2: class name and title of the game's window
  std::string ServerIp;          // 3
  std::string ServerPort;        // 4
  std::string ShopTarget;        // 5: opened when the shop program is absent
  std::string Field6;            // 6: read and kept, used by nothing
  std::string AutoClickHotkeys;  // 7: "S" (any case) offers F7 and F8
  std::string MinimizeHotkey;    // 8: "S" (any case) offers F11
  std::string CloseMode;         // 9: "F" ends with the game, "M" comes back
  std::string GameExeCrc;        // 10: expected CRC-32 of GameExe, 8 upper-case hex digits
};

// Cuts the next field off `rest`: the text before the first "|" (empty when
// there is none); `rest` becomes what follows that "|" (or all of it when there
// is none), trimmed at both ends.
std::string takeRecordField(std::string& rest);

// Splits a whole record; `reply` is left holding the unsplit remainder. The
// fields are cut before trimming, so field 1 is never trimmed, fields 2 to 9
// lose only their leading blanks, and field 10 is the trimmed remainder.
ConfigRecord splitConfigRecord(std::string& reply);

// The record as the operator keeps it in the site's config.txt, one line in a
// text editor's encoding: the line break that ends the file (CR LF or LF) and a
// UTF-8 byte order mark are dropped; a text that is valid UTF-8 is converted to
// code page 1252, any other text is taken as code page 1252 already. Nothing
// when a UTF-8 text holds a character code page 1252 cannot carry.
std::optional<std::string> configRecordFromFileText(std::string_view fileText);

}  // namespace launcher
