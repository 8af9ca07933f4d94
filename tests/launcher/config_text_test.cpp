// The configuration record made from the site's config.txt.
#include <gtest/gtest.h>

#include "launcher/config_record.h"

#include <string>

namespace {

TEST(ConfigText, DropsTheFileLineEndAndGivesCodePage1252) {
  struct Case {
    std::string file;
    std::string record;
  };
  const Case cases[] = {
      {"a.exe|Win|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D\r\n", "a.exe|Win|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D"},
      {"a|b|c\n", "a|b|c"},
      {"a|b|c", "a|b|c"},
      {"", ""},
      {"\r\n", ""},
      {"a|b|c\r\n\r\n", "a|b|c\r\n"},  // one line end only
      {"a|b|c\r", "a|b|c\r"},          // a lone CR is no line end
      {" a | b |c \n", " a | b |c "},  // blanks are the launcher's to trim
      {"Jogo A\xC3\xA7\xC3\xA3o|x\n", "Jogo A\xE7\xE3o|x"},        // UTF-8 file
      {"\xEF\xBB\xBFJogo|\xE2\x82\xAC\r\n", "Jogo|\x80"},          // UTF-8 with byte order mark
      {"Jogo A\xE7\xE3o|x\r\n", "Jogo A\xE7\xE3o|x"},              // code page 1252 file, kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::configRecordFromFileText(c.file), c.record) << testing::PrintToString(c.file);
  }
}

TEST(ConfigText, RefusesUtf8ThatCodePage1252CannotCarry) {
  EXPECT_FALSE(launcher::configRecordFromFileText("Jogo \xE2\x86\x92|x\n"));  // an arrow
}

}  // namespace
