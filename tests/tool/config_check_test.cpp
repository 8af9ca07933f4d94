/*
 * Tests tool::checkConfigRecord on a single bar-separated launcher record. issuesOf reduces its
 * warnings to a set of (issue, field) pairs, and the case table compares each set in full. In that
 * table, field 0 marks issues of the whole record, such as a wrong field count or several lines.
 * The second and third tests check the field values as the launcher holds them: which blanks are
 * trimmed, and how text from UTF-8 or code page 1252 is stored.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tool/config_check.h"

namespace {

using tool::ConfigIssue;
using Found = std::set<std::pair<ConfigIssue, int>>;

// A set makes the check ignore the order of warnings, and two warnings of the same issue on the
// same field count once.
Found issuesOf(std::string_view file) {
  Found found;
  for (const auto& w : tool::checkConfigRecord(file).warnings) found.insert({w.issue, w.field});
  return found;
}

// Every expected set must match exactly, so an extra warning fails a case too. For example, "F "
// in field 9 must give both CloseModeUnknown and BlankKept.
TEST(ConfigCheck, WarnsAboutWhatWouldSurpriseTheOperator) {
  struct Case {
    const char* what;
    std::string_view file;
    Found expected;
  } cases[] = {
      {"a clean record", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D", {}},
      {"its line break is not part of it", "game.exe|Game|1.2.3.4|5555|shop|x|s|n|M|0A1B2C3D\r\n", {}},
      {"a UTF-8 byte order mark is dropped", "\xEF\xBB\xBFgame.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D\n", {}},
      {"blank kept before a bar", "game.exe|Game |1.2.3.4|5555 |shop|x|S|N|F|0A1B2C3D",
       {{ConfigIssue::BlankKept, 2}, {ConfigIssue::BlankKept, 4}}},
      {"blanks around field 1 stay", " game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D",
       {{ConfigIssue::BlankKept, 1}}},
      {"leading blanks of fields 2 to 9 go", "game.exe| Game|  1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D", {}},
      {"blanks around field 10 go", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|  0A1B2C3D  ", {}},
      {"lower-case CRC", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0a1b2c3d", {{ConfigIssue::CrcLowerCase, 10}}},
      {"short CRC", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3", {{ConfigIssue::CrcNotHex, 10}}},
      {"CRC not hex", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3G", {{ConfigIssue::CrcNotHex, 10}}},
      {"close mode in lower case", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|f|0A1B2C3D",
       {{ConfigIssue::CloseModeUnknown, 9}}},
      {"close mode with a blank", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F |0A1B2C3D",
       {{ConfigIssue::CloseModeUnknown, 9}, {ConfigIssue::BlankKept, 9}}},
      {"hotkey flags", "game.exe|Game|1.2.3.4|5555|shop|x|Y|1|F|0A1B2C3D",
       {{ConfigIssue::HotkeyFlagUnknown, 7}, {ConfigIssue::HotkeyFlagUnknown, 8}}},
      {"three fields", "a|b|d",
       {{ConfigIssue::FieldCount, 0},
        {ConfigIssue::EmptyField, 3},
        {ConfigIssue::EmptyField, 4},
        {ConfigIssue::HotkeyFlagUnknown, 7},
        {ConfigIssue::HotkeyFlagUnknown, 8},
        {ConfigIssue::CloseModeUnknown, 9},
        {ConfigIssue::CrcNotHex, 10}}},
      {"eleven fields", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D|more",
       {{ConfigIssue::FieldCount, 0}, {ConfigIssue::CrcNotHex, 10}}},
      {"two lines", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F\n|0A1B2C3D",
       {{ConfigIssue::SeveralLines, 0}, {ConfigIssue::CloseModeUnknown, 9}, {ConfigIssue::BlankKept, 9}}},
      // Code page 1252 0x9C scrambles to a zero byte: the launcher's reply
      // ends there and the rest of the record is lost.
      {"an oe ligature cuts the record", "game.exe|Game|1.2.3.4|5555|sh\x9Cp|x|S|N|F|0A1B2C3D",
       {{ConfigIssue::EndsEarly, 0},
        {ConfigIssue::FieldCount, 0},
        {ConfigIssue::HotkeyFlagUnknown, 7},
        {ConfigIssue::HotkeyFlagUnknown, 8},
        {ConfigIssue::CloseModeUnknown, 9},
        {ConfigIssue::CrcNotHex, 10}}},
      {"UTF-8 beyond code page 1252", "game.exe|\xE4\xB8\xAD|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D",
       {{ConfigIssue::NotCp1252, 0}}},
  };
  // SCOPED_TRACE puts the case's description into any failure message, so a failing row can be
  // found in the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(issuesOf(c.file), c.expected);
  }
}

TEST(ConfigCheck, ShowsTheFieldsAsTheLauncherHoldsThem) {
  // Traced: " E " keeps both blanks because field 1 is never trimmed. "  W " loses only its
  // leading blanks and becomes "W ". "  C \n" loses its line break and both blanks and becomes
  // "C".
  const auto check = tool::checkConfigRecord(" E |  W |A|P|T|X|S|n|F|  C \n");
  const std::vector<std::string> expected = {" E ", "W ", "A", "P", "T", "X", "S", "n", "F", "C"};
  ASSERT_EQ(check.fields.size(), 10u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(check.fields[i].number, static_cast<int>(i + 1));
    // The field's name is streamed on failure, so a mismatch names the field, not just its index.
    EXPECT_EQ(check.fields[i].value, expected[i]) << check.fields[i].name;
  }
  EXPECT_EQ(check.fields[0].name, "GameExe");
  EXPECT_EQ(check.fields[9].name, "GameExeCrc");
}

// Field 2 is stored as code page 1252 bytes. The UTF-8 sequences C3 A7 and C3 A3 end up as the
// single bytes E7 and E3 that the code page 1252 file already holds.
TEST(ConfigCheck, ReadsUtf8AndCodePage1252Files) {
  // A UTF-8 editor's file and a code page 1252 one give the same record.
  const auto fromUtf8 = tool::checkConfigRecord("game.exe|A\xC3\xA7\xC3\xA3o|1|2|3|4|S|N|F|0A1B2C3D\n");
  const auto fromCp1252 = tool::checkConfigRecord("game.exe|A\xE7\xE3o|1|2|3|4|S|N|F|0A1B2C3D\n");
  EXPECT_EQ(fromUtf8.fields[1].value, "A\xE7\xE3o");
  EXPECT_EQ(fromCp1252.fields[1].value, "A\xE7\xE3o");
}

}  // namespace
