#include <gtest/gtest.h>

#include "launcher/scramble.h"
#include "launcher/site_file.h"
#include "tool/site_file_writer.h"

namespace {

TEST(SiteFileWriter, TheLauncherReadsBackTheHost) {
  const char* hosts[] = {"example.com", "127.0.0.1:8080", "site.example/game", "caf\xE9.example", "a"};
  for (const std::string host : hosts) {
    SCOPED_TRACE(host);
    ASSERT_TRUE(tool::siteHostProblems(host).empty());
    const std::string content = tool::siteFileContent(host);
    EXPECT_EQ(launcher::descramble(content), host + "|");
    // The launcher's own reading: memo text, descramble, text before the "|".
    EXPECT_EQ(launcher::siteHostOf(launcher::descramble(launcher::memoText(content))), host);
  }
}

TEST(SiteFileWriter, RefusesHostsTheLauncherWouldNotReadBack) {
  const std::string_view refused[] = {
      "",
      "a|b",
      "|",
      "host\tname",
      "host\r\n",
      std::string_view("ho\0st", 5),
      "host\x7F",
      "a\xA6" "b",  // scrambled: LF, which the launcher turns into CR LF
      "a\xA9" "b",  // scrambled: CR
      "a\x9C" "b",  // scrambled: a zero byte, where the launcher's text ends
  };
  for (const auto host : refused) EXPECT_FALSE(tool::siteHostProblems(host).empty()) << host;
}

}  // namespace
