// Reading a configuration record (config.txt) the way the launcher splits it,
// and finding what would surprise the operator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

enum class ConfigIssue {
  NotCp1252,          // UTF-8 holding characters code page 1252 cannot carry
  FieldCount,         // not ten fields
  SeveralLines,       // line breaks inside the record
  EndsEarly,          // a character whose scrambled form is a zero byte cuts the record
  BlankKept,          // a blank or control byte the launcher keeps at a field's end
  EmptyField,         // a field the game cannot start without
  HotkeyFlagUnknown,  // neither S nor N
  CloseModeUnknown,   // neither M nor F
  CrcLowerCase,       // never equals the computed CRC
  CrcNotHex,          // not 8 hexadecimal digits
};

struct ConfigWarning {
  ConfigIssue issue;
  int field = 0;     // 1 to 10; 0 for the whole record
  std::string text;  // ASCII, for the operator
};

struct ConfigField {
  int number = 0;
  std::string_view name;  // the member of the launcher's configuration record
  std::string value;      // code page 1252, as the launcher holds it
};

struct ConfigCheck {
  std::vector<ConfigField> fields;  // the ten fields, in order
  std::vector<ConfigWarning> warnings;
};

// `fileContent` is config.txt: the record on one line.
ConfigCheck checkConfigRecord(std::string_view fileContent);

}  // namespace tool
