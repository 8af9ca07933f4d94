#include <gtest/gtest.h>

#include <string>

#include "update/client_path_rule.h"

namespace {

TEST(ClientPathRule, AcceptsPathsThatStayInsideTheClientFolder) {
  const std::string good[] = {
      "x.rar",
      "bin\\readme.txt.rar",
      "bin/readme.txt.rar",
      "data\\sub\\dir\\x.bin.rar",
      "m\xFAsica\\can\xE7\xE3o.ogg.rar",  // code page 1252 accents
      "x.rar.dat.rar",
      "X.RAR",
      "a.Rar",
      "..a\\b..c.rar",       // dots inside names are not ".."
      ".hidden\\x.rar",
      "console.txt.rar",     // CON is a device only as the whole base name
      "COM10.rar",
      "LPTX.rar",
      "nulx\\auxiliary.rar",
      "a b\\c d.rar",
      "~tilde\\x~.rar",
      "x.partial.rar",
      "sub\\launcher-files.txt.rar",  // only the root's file is the launcher's record
  };
  for (const auto& path : good) {
    EXPECT_EQ(update::clientPathRefusal(path), std::nullopt) << path;
  }
}

TEST(ClientPathRule, RefusesPathsThatCouldLeaveTheFolderOrMisbehaveOnWindows) {
  const std::string hostile[] = {
      "",
      "..\\x.rar",
      "a\\..\\..\\x.rar",
      "a/../x.rar",
      "a\\..",
      "\\x.rar",
      "/etc/x.rar",
      "\\\\server\\share\\x.rar",
      "//server/share/x.rar",
      "C:\\Windows\\x.rar",
      "C:x.rar",
      "x.txt:stream.rar",
      "CON.rar",
      "con\\x.rar",
      "a\\nul.txt.rar",
      "CON .txt.rar",
      "Aux.rar",
      "prn.rar",
      "COM1.rar",
      "com9\\x.rar",
      "LPT1.rar",
      "lpt5.dat.rar",
      "COM\xB9.rar",  // superscript one
      "CONIN$.rar",
      "conout$.log.rar",
      "a.\\x.rar",
      "a \\x.rar",
      ".\\x.rar",
      "x .rar",      // client file "x " ends in a blank
      "x..rar",      // client file "x." ends in a dot
      "a\\\\b.rar",  // empty component
      "a\\.rar",     // names no client file
      ".rar",
      ".RAR",
      "x.txt",
      "x.rar ",
      "x.ra",
      std::string("a\0b.rar", 7),
      "a\tb.rar",
      "a\x1F" "b.rar",
      "a<b.rar",
      "a>b.rar",
      "a\"b.rar",
      "a|b.rar",
      "a?b.rar",
      "a*b.rar",
      "x.~partial.rar",  // the client file would be the inflater's temporary file of "x"
      "dir.~PARTIAL\\x.rar",
      "launcher-files.txt.rar",  // the record of placed files, which the uninstaller trusts
      "LAUNCHER-Files.TXT.rar",
      "launcher-files.txt/x.rar",
  };
  for (const auto& path : hostile) {
    const auto reason = update::clientPathRefusal(path);
    ASSERT_TRUE(reason.has_value()) << path;
    EXPECT_FALSE(reason->empty()) << path;
  }
}

TEST(ClientPathRule, ReasonNamesTheFault) {
  struct Case {
    std::string path, fragment;
  } cases[] = {
      {"a\\..\\x.rar", "\"..\""},
      {"C:\\x.rar", "\":\""},
      {"\\x.rar", "absolute"},
      {"\\\\host\\x.rar", "another computer"},
      {"sub\\nul.txt.rar", "device: \"nul.txt.rar\""},
      {"x.txt", "does not end in \".rar\""},
      {".rar", "names no client file"},
  };
  for (const auto& c : cases) {
    const auto reason = update::clientPathRefusal(c.path);
    ASSERT_TRUE(reason.has_value()) << c.path;
    EXPECT_NE(reason->find(c.fragment), std::string::npos) << c.path << ": " << *reason;
  }
}

}  // namespace
