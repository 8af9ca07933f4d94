#include <gtest/gtest.h>

#include "tool/list_text.h"
#include "update/update_list.h"

namespace {

TEST(ListText, LineIsSizeBarCrcCommaPath) {
  struct Case {
    tool::ListEntry entry;
    std::string_view line;
  } cases[] = {
      {{"bin\\readme.txt.rar", 1532, 0x9C2F00A1}, "1532|9C2F00A1,bin\\readme.txt.rar"},
      {{"empty.rar", 0, 0}, "0|00000000,empty.rar"},
      {{"x.rar", 2147483647, 0xABCDEF}, "2147483647|00ABCDEF,x.rar"},
      {{"\xE9.rar", 1, 0xFFFFFFFF}, "1|FFFFFFFF,\xE9.rar"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool::listLine(c.entry), c.line);
}

TEST(ListText, SortedCrLfLinesThatTheLaunchersReaderSplitsBack) {
  const std::string list = tool::listText({{"b\\z.rar", 3, 0x33}, {"a.rar", 1, 0x11}, {"b.rar", 2, 0x22}});
  EXPECT_EQ(list, "1|00000011,a.rar\r\n2|00000022,b.rar\r\n3|00000033,b\\z.rar\r\n");
  const auto lines = update::listLines(list);
  ASSERT_EQ(lines.size(), 3u);
  const auto halves = update::splitListLine(lines[2]);
  EXPECT_EQ(halves.head, "3|00000033");
  EXPECT_EQ(halves.path, "b\\z.rar");
  EXPECT_EQ(tool::listText({}), "");
}

}  // namespace
