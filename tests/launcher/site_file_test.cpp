#include <gtest/gtest.h>

#include "launcher/scramble.h"
#include "launcher/site_file.h"
#include "launcher/tflauncher.h"
#include "platform/file_text.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

TEST(SiteFile, MemoTextEndsAtZeroByteAndMakesLineEndsCrLf) {
  struct Case {
    std::string_view raw, memo;
  } cases[] = {
      {"abc", "abc"},
      {"a\rb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"a\r\r\nb\n", "a\r\n\r\nb\r\n"},
      {std::string_view("ab\0c\nd", 6), "ab"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::memoText(c.raw), c.memo);
}

TEST(SiteFile, ReadsTheHostBeforeTheFirstBar) {
  struct Case {
    std::string plain, host;
  } cases[] = {
      {"game.example.com|", "game.example.com"},
      {"game.example.com|x|y", "game.example.com"},
      {"127.0.0.1:8080|", "127.0.0.1:8080"},
      {" spaced |", " spaced "},  // used verbatim, not trimmed
      {"no-bar-at-all", ""},
      {"|host", ""},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    folder.write("protect.dat", launcher::scramble(c.plain));
    fakes::Platform platform;
    const auto f = platform.launcher(folder.path());
    ASSERT_TRUE(f->readSiteFile());
    EXPECT_EQ(f->SiteHost, c.host) << c.plain;
  }
}

TEST(SiteFile, TextAfterTheHostChangesNothingDerived) {
  TempFolder a, b;
  a.write("protect.dat", launcher::scramble("h.example|more|fields"));
  b.write("protect.dat", launcher::scramble("h.example|"));
  fakes::Platform platform;
  const auto fa = platform.launcher(a.path());
  const auto fb = platform.launcher(b.path());
  ASSERT_TRUE(fa->readSiteFile());
  ASSERT_TRUE(fb->readSiteFile());
  fa->deriveTexts();
  fb->deriveTexts();
  EXPECT_EQ(fa->SiteHost, fb->SiteHost);
  EXPECT_EQ(fa->NewsUrl, "http://h.example/launcher/meio.php");
  EXPECT_EQ(fa->NewsUrl, fb->NewsUrl);
  EXPECT_EQ(fa->ListBaseUrl, "http://h.example");
  EXPECT_EQ(fa->ListBaseUrl, fb->ListBaseUrl);
}

TEST(SiteFile, ScrambledLineEndIsPartOfTheHostWhenBeforeTheBar) {
  // A site file written with a line break inside: the memo turns the lone LF into
  // CR LF before descrambling, so the host carries both descrambled bytes.
  TempFolder folder;
  folder.write("protect.dat", launcher::scramble("ab") + "\n" + launcher::scramble("|"));
  fakes::Platform platform;
  const auto f = platform.launcher(folder.path());
  ASSERT_TRUE(f->readSiteFile());
  EXPECT_EQ(f->SiteHost, "ab" + launcher::descramble("\r\n"));
}

TEST(SiteFile, MissingOrFolderCountsAsMissing) {
  TempFolder folder;
  fakes::Platform platform;
  const auto f = platform.launcher(folder.path());
  EXPECT_FALSE(f->readSiteFile());
  std::filesystem::create_directory(folder.path() / "protect.dat");
  EXPECT_FALSE(f->readSiteFile());
  EXPECT_EQ(f->SiteHost, "");
}

}  // namespace
