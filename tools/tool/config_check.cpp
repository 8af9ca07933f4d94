#include "tool/config_check.h"

#include <algorithm>

#include "launcher/config_record.h"
#include "launcher/scramble.h"
#include "text/cp1252.h"
#include "text/text.h"
#include "tool/terminal_text.h"

namespace tool {

namespace {

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }


std::vector<ConfigField> fieldsOf(launcher::ConfigRecord r) {
  return {{1, "GameExe", r.GameExe},
          {2, "GameWindowName", r.GameWindowName},
          {3, "ServerIp", r.ServerIp},
          {4, "ServerPort", r.ServerPort},
          {5, "ShopTarget", r.ShopTarget},
          {6, "Field6", r.Field6},
          {7, "AutoClickHotkeys", r.AutoClickHotkeys},
          {8, "MinimizeHotkey", r.MinimizeHotkey},
          {9, "CloseMode", r.CloseMode},
          {10, "GameExeCrc", r.GameExeCrc}};
}

class Warnings {
 public:
  explicit Warnings(std::vector<ConfigWarning>& out) : out_(out) {}
  void record(ConfigIssue issue, std::string text) { out_.push_back({issue, 0, std::move(text)}); }
  void field(ConfigIssue issue, const ConfigField& f, const std::string& text) {
    out_.push_back({issue, f.number,
                    "field " + std::to_string(f.number) + " (" + std::string(f.name) + ") " + quotedCp1252(f.value) +
                        " " + text});
  }

 private:
  std::vector<ConfigWarning>& out_;
};

}  // namespace

ConfigCheck checkConfigRecord(std::string_view fileContent) {
  ConfigCheck check;
  Warnings warn(check.warnings);
  const std::optional<std::string> converted = launcher::configRecordFromFileText(fileContent);
  if (!converted) {
    warn.record(ConfigIssue::NotCp1252, "the file is UTF-8 with characters outside code page 1252: the site "
                                         "cannot send it; shown here as the bytes the file holds");
  }
  const std::string record = converted.value_or(std::string(fileContent));

  const auto lineBreaks = std::count_if(record.begin(), record.end(), [](char c) { return c == '\n' || c == '\r'; });
  if (lineBreaks > 0) {
    warn.record(ConfigIssue::SeveralLines, "the record holds line breaks; the launcher keeps them inside its fields");
  }
  // What the launcher gets: the reply travels scrambled and ends at its first
  // zero byte.
  std::string received = launcher::descramble(text::upToNul(launcher::scramble(record)));
  if (received.size() < record.size()) {
    warn.record(ConfigIssue::EndsEarly, "the record holds an oe ligature at byte " + std::to_string(received.size() + 1) +
                                            ": scrambled it is a zero byte, where the launcher's reply ends");
  }
  const auto pieces = std::count(received.begin(), received.end(), '|') + 1;
  if (pieces != 10) {
    warn.record(ConfigIssue::FieldCount,
                "the record has " + std::to_string(pieces) + " fields, not ten" +
                    (pieces < 10 ? "; the missing ones are empty and field 10 takes the last piece"
                                 : "; field 10 takes the rest, \"|\" included"));
  }

  check.fields = fieldsOf(launcher::splitConfigRecord(received));
  for (const ConfigField& f : check.fields) {
    const std::string& v = f.value;
    if (f.number == 1 && !v.empty() && (isBlank(v.front()) || isBlank(v.back()))) {
      warn.field(ConfigIssue::BlankKept, f, "starts or ends with a blank, which the launcher keeps in this field");
    } else if (f.number >= 2 && f.number <= 9 && !v.empty() && isBlank(v.back())) {
      warn.field(ConfigIssue::BlankKept, f, "ends with a blank before its \"|\", which the launcher keeps");
    }
    if (f.number <= 4 && v.empty()) {
      warn.field(ConfigIssue::EmptyField, f, "is empty; the launcher cannot start the game without it");
    }
    if ((f.number == 7 || f.number == 8) && text::upperAscii(v) != "S" && text::upperAscii(v) != "N") {
      warn.field(ConfigIssue::HotkeyFlagUnknown, f, "is neither S nor N; only S (any case) offers the hotkeys");
    }
    if (f.number == 9 && v != "M" && v != "F") {
      warn.field(ConfigIssue::CloseModeUnknown, f,
                 "is neither M nor F (compared as written, case counts): the launcher neither ends nor comes back "
                 "when the game ends");
    }
    if (f.number == 10) {
      const bool hex = v.size() == 8 && std::all_of(v.begin(), v.end(), isHexDigit);
      if (hex && v != text::upperAscii(v)) {
        warn.field(ConfigIssue::CrcLowerCase, f,
                   "has lower-case letters and never equals the launcher's upper-case CRC: the game never starts");
      } else if (!hex) {
        warn.field(ConfigIssue::CrcNotHex, f, "is not 8 hexadecimal digits and never equals the game's CRC");
      }
    }
  }
  return check;
}

}  // namespace tool
