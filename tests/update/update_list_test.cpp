#include <gtest/gtest.h>

#include "launcher/tflauncher.h"
#include "platform/file_text.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "update/update_list.h"

namespace {

using testing_support::TempFolder;
using Lines = std::vector<std::string>;

TEST(UpdateList, ReadsEntriesIntoTheTwoHalves) {
  struct Case {
    const char* name;
    std::string content;
    Lines listBox1, listBox2;
  } cases[] = {
      {"zero bytes", "", {}, {}},
      {"one entry, CR LF after it", "1|00000000,x.rar\r\n", {"1|00000000"}, {"x.rar"}},
      {"last line without line end", "1|A,a.rar\n2|B,b.rar", {"1|A", "2|B"}, {"a.rar", "b.rar"}},
      {"LF and CR LF mixed", "1|A,a.rar\n2|B,b.rar\r\n3|C,c.rar\n", {"1|A", "2|B", "3|C"},
       {"a.rar", "b.rar", "c.rar"}},
      {"several commas", "10|ABCDEF01,a,b.rar\r\n", {"10|ABCDEF01"}, {"b.rar"}},
      {"no comma", "a.rar\r\n", {"a.rar"}, {"a.rar"}},
      {"space after .rar stays", "1|A,x.rar \r\n", {"1|A"}, {"x.rar "}},
      {"folders keep their backslashes", "1532|9C2F00A1,bin\\readme.txt.rar\r\n", {"1532|9C2F00A1"},
       {"bin\\readme.txt.rar"}},
      {"reading stops at 0x1A", "1|A,a.rar\r\n\x1A" "2|B,b.rar\r\n", {"1|A"}, {"a.rar"}},
      {"0x1A inside a line ends it", "1|A,a.r\x1A" "ar\r\n", {"1|A"}, {"a.r"}},
      {"blank lines are skipped", "\r\n1|A,a.rar\r\n\r\n \t\r\n\n2|B,b.rar\r\n\r\n", {"1|A", "2|B"},
       {"a.rar", "b.rar"}},
      {"lone CR is not a line end", "1|A,a.rar\r2|B,b.rar\n", {"1|A"}, {"b.rar"}},
      {"accented names", "5|A,m\xFAsica\\can\xE7\xE3o.ogg.rar\r\n", {"5|A"}, {"m\xFAsica\\can\xE7\xE3o.ogg.rar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto list = folder.write("Lista.rar", c.content);
    fakes::Platform platform;
  const auto launcher = platform.launcher(folder.path());
  Tflauncher& f = *launcher;
    f.readUpdateList();
    EXPECT_EQ(f.ListBox1, c.listBox1);
    EXPECT_EQ(f.ListBox2, c.listBox2);
    EXPECT_FALSE(std::filesystem::exists(list)) << "the list is deleted after reading";

    // The list arriving in blocks of any size gives the same lines as when held whole.
    const std::vector<std::string_view> whole = update::listLines(c.content);
    for (const std::size_t blockSize : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE(blockSize);
      Lines lines;
      update::ListLineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); });
      for (std::size_t at = 0; at < c.content.size(); at += blockSize) {
        splitter.feed(std::string_view(c.content).substr(at, blockSize));
      }
      splitter.finish();
      EXPECT_EQ(lines, Lines(whole.begin(), whole.end()));
    }
  }
}

TEST(UpdateList, ListsAreNotClearedBeforeReading) {
  TempFolder folder;
  fakes::Platform platform;
  const auto launcher = platform.launcher(folder.path());
  Tflauncher& f = *launcher;
  f.ListBox1 = {"old"};
  f.ListBox2 = {"old.rar"};
  folder.write("Lista.rar", "1|A,a.rar\r\n");
  f.readUpdateList();
  EXPECT_EQ(f.ListBox1, (Lines{"old", "1|A"}));
  EXPECT_EQ(f.ListBox2, (Lines{"old.rar", "a.rar"}));
}

TEST(UpdateList, MissingListIsAFileErrorWithItsText) {
  TempFolder folder;
  fakes::Platform platform;
  const auto launcher = platform.launcher(folder.path());
  Tflauncher& f = *launcher;
  try {
    f.readUpdateList();
    FAIL() << "expected a file error";
  } catch (const platform::FileError& e) {
    EXPECT_NE(e.code(), 0u);
    EXPECT_NE(std::string(e.what()).find("Lista.rar"), std::string::npos) << e.what();
  }
}

TEST(UpdateList, FirstDelimiterOfTheController) {
  fakes::Platform platform;
  const auto launcher = platform.launcher();
  Tflauncher& f = *launcher;
  EXPECT_EQ(f.FirstDelimiter(",", "10|ABCDEF01,a,b.rar"), 11u);
  EXPECT_EQ(f.FirstDelimiter(",", "a.rar"), 5u);
}

}  // namespace
