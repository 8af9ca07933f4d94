// The configuration record made from launcher/config.txt.
#include "config_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SiteConfigText, DropsTheFileLineEndAndGivesCodePage1252) {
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
    std::string record;
    std::string err;
    ASSERT_TRUE(site::configRecordFromText(c.file, &record, &err)) << err;
    EXPECT_EQ(record, c.record) << testing::PrintToString(c.file);
  }
}

TEST(SiteConfigText, RefusesUtf8ThatCodePage1252CannotCarry) {
  std::string record;
  std::string err;
  EXPECT_FALSE(site::configRecordFromText("Jogo \xE2\x86\x92|x\n", &record, &err));  // an arrow
  EXPECT_NE(err.find("1252"), std::string::npos) << err;
}

}  // namespace
