#include <gtest/gtest.h>

#include "tool/client_names.h"

namespace {

using tool::ClientFile;

// Names are UTF-8 as on disk; escapes keep them byte-exact whatever the
// compiler's execution character set.
TEST(ClientNames, WhatTheListAndWindowsCanCarry) {
  struct Case {
    std::string_view name;
    std::string_view reason;  // a piece of the reason; empty when the name is fine
  } cases[] = {
      {"game.exe", ""},
      {"data/maps/01.map", ""},
      {"A\xC3\xA7\xC3\xA3o/\xC3\xA9.txt", ""},  // accented letters of code page 1252
      {"\xE2\x82\xAC.txt", ""},                  // the euro sign is in code page 1252
      {" leading blank.txt", ""},
      {".hidden", ""},
      {"console.txt", ""},  // starts like a device name, is none
      {"COM10", ""},
      {"a,b.txt", "\",\""},
      {"dir,x/file.txt", "\",\""},
      {"\xE4\xB8\xAD.txt", "code page 1252"},  // a CJK ideograph
      {"\xF0\x9F\x98\x80", "code page 1252"},  // an emoji
      {"bad\xFF.txt", "code page 1252"},       // not UTF-8
      {"\xC2\x81.txt", "undefined"},           // U+0081, a byte code page 1252 leaves undefined
      {"tab\there", "control"},
      {"line\nbreak", "control"},
      {"a<b", "Windows does not allow"},
      {"a>b", "Windows does not allow"},
      {"a:b", "Windows does not allow"},
      {"a\"b", "Windows does not allow"},
      {"a|b", "Windows does not allow"},
      {"a?b", "Windows does not allow"},
      {"a*b", "Windows does not allow"},
      {"a\\b", "Windows does not allow"},
      {"CON", "device name"},
      {"con.txt", "device name"},
      {"sub/Nul.tar.gz", "device name"},
      {"PRN", "device name"},
      {"aux", "device name"},
      {"COM1", "device name"},
      {"lpt9.log", "device name"},
      {"COM\xC2\xB9", "device name"},  // COM with a superscript one
      {"CON .txt", "device name"},
      {"trailing.", "dot or a blank"},
      {"trailing ", "dot or a blank"},
      {"folder./x", "dot or a blank"},
      {"x.rar", ".rar"},
      {"x.RAR.txt", ".rar"},
      {"folder.Rar/x", ".rar"},
      {"a.rarity", ".rar"},  // the launcher strips ".rar" wherever it stands
      {"COM0", "refused by the launcher"},
      {"save.~partial", "refused by the launcher"},  // its own temporary files
  };
  for (const auto& c : cases) {
    const auto problems = tool::nameProblems(c.name);
    if (c.reason.empty()) {
      EXPECT_TRUE(problems.empty()) << c.name << ": " << (problems.empty() ? "" : problems.front());
    } else {
      ASSERT_FALSE(problems.empty()) << c.name;
      const bool named = std::any_of(problems.begin(), problems.end(),
                                     [&](const std::string& p) { return p.find(c.reason) != std::string::npos; });
      EXPECT_TRUE(named) << c.name << ": " << problems.front();
    }
  }
}

TEST(ClientNames, ListPathIsCodePage1252WithBackslashesAndRar) {
  EXPECT_EQ(tool::listPathOf("game.exe"), "game.exe.rar");
  EXPECT_EQ(tool::listPathOf("data/maps/01.map"), "data\\maps\\01.map.rar");
  EXPECT_EQ(tool::listPathOf("A\xC3\xA7\xC3\xA3o/\xE2\x82\xAC"), "A\xE7\xE3o\\\x80.rar");
  EXPECT_EQ(tool::listPathOf("\xE4\xB8\xAD"), std::nullopt);
}

TEST(ClientNames, RefusesSetsWindowsCannotHoldAndSizesTheListCannotCarry) {
  struct Case {
    const char* what;
    std::vector<ClientFile> files;
    std::vector<std::string> refused;  // relative paths, in order
  } cases[] = {
      {"distinct names", {{"a.txt", {}, 1, 0}, {"b/a.txt", {}, 1, 0}}, {}},
      {"same name in letter case", {{"Data.bin", {}, 1, 0}, {"data.bin", {}, 1, 0}}, {"data.bin"}},
      {"accented letters fold as well", {{"\xC3\x89t\xC3\xA9", {}, 1, 0}, {"\xC3\xA9t\xC3\xA9", {}, 1, 0}},
       {"\xC3\xA9t\xC3\xA9"}},
      {"file and folder", {{"Maps", {}, 1, 0}, {"maps/x", {}, 1, 0}}, {"Maps"}},
      {"folders differing in case only merge on Windows", {{"A/x", {}, 1, 0}, {"a/y", {}, 1, 0}}, {}},
      {"largest size", {{"big", {}, 2147483647, 0}}, {}},
      {"one byte more", {{"big", {}, 2147483648, 0}}, {"big"}},
      {"every refusal is listed",
       {{"a,b", {}, 1, 0}, {"fine", {}, 1, 0}, {"huge", {}, 4000000000, 0}, {"x.rar", {}, 1, 0}},
       {"a,b", "huge", "x.rar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> refused;
    for (const auto& r : tool::refusedNames(c.files)) refused.push_back(r.relative);
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
