#include <gtest/gtest.h>

#include "launcher/scramble.h"
#include "launcher/tflauncher.h"
#include "support/fake_platform.h"

namespace {

struct Expected {
  std::string GameExe, GameWindowName, ServerIp, ServerPort, ShopTarget, Field6, AutoClickHotkeys,
      MinimizeHotkey, CloseMode, GameExeCrc;
};

std::unique_ptr<Tflauncher> splitPlain(fakes::Platform& platform, const std::string& plain) {
  auto f = platform.launcher();
  f->retorno = launcher::scramble(plain);
  f->splitConfigReply();
  return f;
}

TEST(ConfigRecord, SplitsTheReplyIntoTenFields) {
  struct Case {
    const char* name;
    std::string plain;
    Expected fields;
  } cases[] = {
      {"ten pieces", "E|W|A|P|T|X|S|n|F|C", {"E", "W", "A", "P", "T", "X", "S", "n", "F", "C"}},
      {"three pieces", "a|b|d", {"a", "b", "", "", "", "", "", "", "", "d"}},
      {"blanks around fields 1 and 2", " E | W |A|P|T|X|S|n|F|C",
       {" E ", "W ", "A", "P", "T", "X", "S", "n", "F", "C"}},
      {"blanks around field 10", "E|W|A|P|T|X|S|n|F| \tC \r\n",
       {"E", "W", "A", "P", "T", "X", "S", "n", "F", "C"}},
      {"blank before a bar stays", "E|W|A|P|T|X|S |n|F|C",
       {"E", "W", "A", "P", "T", "X", "S ", "n", "F", "C"}},
      {"eleven pieces", "E|W|A|P|T|X|S|n|F|C|Z", {"E", "W", "A", "P", "T", "X", "S", "n", "F", "C|Z"}},
      {"empty reply", "", {}},
      {"no bar at all", "  whole reply  ", {"", "", "", "", "", "", "", "", "", "whole reply"}},
      {"empty fields", "||||||||||", {"", "", "", "", "", "", "", "", "", "|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::Platform platform;
    const auto launcher = splitPlain(platform, c.plain);
    const Tflauncher& f = *launcher;
    const auto& r = f.Config;
    EXPECT_EQ(r.GameExe, c.fields.GameExe);
    EXPECT_EQ(r.GameWindowName, c.fields.GameWindowName);
    EXPECT_EQ(f.AppTitle, c.fields.GameWindowName);
    EXPECT_EQ(r.ServerIp, c.fields.ServerIp);
    EXPECT_EQ(r.ServerPort, c.fields.ServerPort);
    EXPECT_EQ(r.ShopTarget, c.fields.ShopTarget);
    EXPECT_EQ(r.Field6, c.fields.Field6);
    EXPECT_EQ(r.AutoClickHotkeys, c.fields.AutoClickHotkeys);
    EXPECT_EQ(r.MinimizeHotkey, c.fields.MinimizeHotkey);
    EXPECT_EQ(r.CloseMode, c.fields.CloseMode);
    EXPECT_EQ(r.GameExeCrc, c.fields.GameExeCrc);
  }
}

TEST(ConfigRecord, ReplyFollowedByALineBreakKeepsItDescrambledInTheChecksum) {
  fakes::Platform platform;
  const auto launcher = platform.launcher();
  Tflauncher& f = *launcher;
  f.retorno = launcher::scramble("E|W|A|P|T|X|S|n|F|C") + "\r\n";
  f.splitConfigReply();
  // CR and LF descramble to A9 and A6: above 32, so Trim keeps them.
  EXPECT_EQ(f.Config.GameExeCrc, "C\xA9\xA6");
}

TEST(ConfigRecord, ReplyEndsAtItsFirstZeroByte) {
  fakes::Platform platform;
  const auto launcher = platform.launcher();
  Tflauncher& f = *launcher;
  f.retorno = launcher::scramble("E|W|A") + std::string(1, '\0') + launcher::scramble("|P|T");
  f.splitConfigReply();
  EXPECT_EQ(f.Config.GameExe, "E");
  EXPECT_EQ(f.Config.GameWindowName, "W");
  EXPECT_EQ(f.Config.ServerIp, "");
  EXPECT_EQ(f.Config.GameExeCrc, "A");
}

TEST(ConfigRecord, DerivedTexts) {
  fakes::Platform platform;
  const auto launcher = splitPlain(platform, "E|W|10.0.0.1|44405|T|X|S|n|F|C");
  Tflauncher& f = *launcher;
  f.SiteHost = "site.example:8080";
  f.deriveTexts();
  EXPECT_EQ(f.NewsUrl, "http://site.example:8080/launcher/meio.php");
  EXPECT_EQ(f.ListBaseUrl, "http://site.example:8080");
  EXPECT_EQ(f.GameArgs, " connect /u10.0.0.1 /p44405");

  const auto empty = splitPlain(platform, "");
  empty->deriveTexts();
  EXPECT_EQ(empty->GameArgs, " connect /u /p");
}

}  // namespace
