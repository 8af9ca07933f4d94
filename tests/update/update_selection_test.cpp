#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "update/update_selection.h"

namespace {

using Lines = std::vector<std::string>;

// Client files by name with their CRC texts; records every name it was asked about.
struct FakeClientFolder {
  std::map<std::string, std::string> files;
  Lines asked;
  update::ClientFileInspector inspector() {
    return [this](const std::string& name) -> std::optional<std::string> {
      asked.push_back(name);
      const auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(UpdateSelection, QueuesMissingAndChangedFilesWithTheirSizes) {
  struct Case {
    const char* name;
    Lines listBox1, listBox2;
    std::map<std::string, std::string> files;
    Lines listUp, listUpBaixar;
    std::int64_t total;
  } cases[] = {
      {"current file", {"1532|9C2F00A1"}, {"bin\\readme.txt.rar"}, {{"bin\\readme.txt", "9C2F00A1"}}, {}, {}, 0},
      {"changed file",
       {"1532|9C2F00A1"},
       {"bin\\readme.txt.rar"},
       {{"bin\\readme.txt", "00000000"}},
       {"1532|9C2F00A1,bin\\readme.txt.rar"},
       {"bin\\readme.txt.rar"},
       1532},
      {"missing file", {"1532|9C2F00A1"}, {"bin\\readme.txt.rar"}, {}, {"1532|9C2F00A1,bin\\readme.txt.rar"},
       {"bin\\readme.txt.rar"}, 1532},
      {"lower-case CRC never matches", {"5|9c2f00a1"}, {"a.rar"}, {{"a", "9C2F00A1"}}, {"5|9c2f00a1,a.rar"},
       {"a.rar"}, 5},
      {"CRC field is trimmed", {"5| \t9C2F00A1 \r"}, {"a.rar"}, {{"a", "9C2F00A1"}}, {}, {}, 0},
      {"only the final .rar goes", {"5|ABCDEF01"}, {"x.rar.dat.rar"}, {{"x.rar.dat", "ABCDEF01"}}, {}, {}, 0},
      {"duplicates are both queued", {"1|A", "2|B"}, {"a.rar", "a.rar"}, {}, {"1|A,a.rar", "2|B,a.rar"},
       {"a.rar", "a.rar"}, 3},
      {"list order, mixed",
       {"1048576|11111111", "9|22222222", "524288|33333333", "0|44444444"},
       {"a.rar", "b.rar", "c\\d.rar", "e.rar"},
       {{"b", "22222222"}, {"c\\d", "FFFFFFFF"}},
       {"1048576|11111111,a.rar", "524288|33333333,c\\d.rar", "0|44444444,e.rar"},
       {"a.rar", "c\\d.rar", "e.rar"},
       1572864},
      {"sizes add up past 32 bits", {"2147483647|A", "2147483647|B", "2|C"}, {"a.rar", "b.rar", "c.rar"}, {},
       {"2147483647|A,a.rar", "2147483647|B,b.rar", "2|C,c.rar"}, {"a.rar", "b.rar", "c.rar"}, 4294967296},
      {"negative and hexadecimal sizes count as written", {"-5|A", "$10|B"}, {"a.rar", "b.rar"}, {},
       {"-5|A,a.rar", "$10|B,b.rar"}, {"a.rar", "b.rar"}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClientFolder folder{c.files, {}};
    const auto s = update::selectUpdates(c.listBox1, c.listBox2, folder.inspector());
    EXPECT_EQ(s.ListUp, c.listUp);
    EXPECT_EQ(s.ListUpBaixar, c.listUpBaixar);
    EXPECT_EQ(s.totalBytes, c.total);
    EXPECT_TRUE(s.refused.empty());
  }
}

TEST(UpdateSelection, ExpectedCrcIsTheTrimmedFieldOfTheLastExistingFile) {
  FakeClientFolder folder{{{"a", "AAAAAAAA"}, {"b", "BBBBBBBB"}}, {}};
  const auto s = update::selectUpdates({"1| AAAAAAAA ", "2|  bbbbbbbb\t", "3|CCCCCCCC"}, {"a.rar", "b.rar", "c.rar"},
                                       folder.inspector());
  EXPECT_EQ(s.ExpectedCrc, "bbbbbbbb");
}

TEST(UpdateSelection, CrcFieldTakesAtMostFiftyBytesAfterTheFirstBar) {
  struct Case {
    std::string entry, crc;
  } cases[] = {
      {"1|ABCDEF01", "ABCDEF01"},
      {"1|AB|CD", "AB|CD"},
      {"ABCDEF01", "ABCDEF01"},  // no "|": the whole entry
      {"1|", ""},
      {"1|" + std::string(48, ' ') + "AB" + "CD", "AB"},
      {"1|" + std::string(60, 'F'), std::string(50, 'F')},
  };
  for (const auto& c : cases) EXPECT_EQ(update::expectedCrcOf(c.entry), c.crc) << c.entry;
}

TEST(UpdateSelection, ListedCrcIsEightHexDigitsInEitherCase) {
  struct Case {
    const char* entry;
    std::optional<std::uint32_t> crc;
  } cases[] = {
      {"10|9C2F00A1", 0x9C2F00A1u}, {"10|9c2f00a1", 0x9C2F00A1u}, {"10| 0000000F ", 0xFu},
      {"10|9C2F00A", std::nullopt}, {"10|9C2F00A10", std::nullopt}, {"10|9C2F00AG", std::nullopt},
      {"10|", std::nullopt},        {"10|+C2F00A1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(update::listedCrcOf(c.entry), c.crc) << c.entry;
}

TEST(UpdateSelection, RefusedPathsAreReportedAndNeverInspected) {
  FakeClientFolder folder;
  const auto s = update::selectUpdates({"1|A", "2|B", "3|C", "4|D"}, {"..\\evil.rar", "ok.rar", "C:\\x.rar", "nul.rar"},
                                       folder.inspector());
  EXPECT_EQ(s.ListUpBaixar, Lines{"ok.rar"});
  EXPECT_EQ(s.totalBytes, 2);
  EXPECT_EQ(folder.asked, Lines{"ok"});
  ASSERT_EQ(s.refused.size(), 3u);
  EXPECT_EQ(s.refused[0].index, 0u);
  EXPECT_EQ(s.refused[0].pathField, "..\\evil.rar");
  EXPECT_EQ(s.refused[1].index, 2u);
  EXPECT_EQ(s.refused[2].pathField, "nul.rar");
  for (const auto& r : s.refused) EXPECT_FALSE(r.reason.empty());
}

TEST(UpdateSelection, BadSizeOfAQueuedEntryRaisesTheUsersMessage) {
  struct Case {
    const char* name;
    Lines listBox1, listBox2;
    std::string message;
    std::size_t index;
    Lines listUpBaixar;
    std::int64_t total;
  } cases[] = {
      {"empty size field", {"1|A", "|B"}, {"a.rar", "b.rar"}, "'' is not a valid integer value", 1, {"a.rar", "b.rar"}, 1},
      {"no bar at all", {"a.rar"}, {"a.rar"}, "'' is not a valid integer value", 0, {"a.rar"}, 0},
      {"trailing garbage", {"3|A", "4|B", "12x|C", "5|D"}, {"a.rar", "b.rar", "c.rar", "d.rar"},
       "'12x' is not a valid integer value", 2, {"a.rar", "b.rar", "c.rar"}, 7},
      {"beyond 32 bits", {"2147483648|A"}, {"a.rar"}, "'2147483648' is not a valid integer value", 0, {"a.rar"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClientFolder folder;
    try {
      update::selectUpdates(c.listBox1, c.listBox2, folder.inspector());
      ADD_FAILURE() << "expected SizeFieldError";
    } catch (const update::SizeFieldError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.index(), c.index);
      EXPECT_EQ(e.partial().ListUpBaixar, c.listUpBaixar);
      EXPECT_EQ(e.partial().ListUp.size(), c.listUpBaixar.size());
      EXPECT_EQ(e.partial().totalBytes, c.total);
    }
  }
}

TEST(UpdateSelection, BadSizeOfACurrentFileIsNeverRead) {
  FakeClientFolder folder{{{"a", "AAAAAAAA"}}, {}};
  const auto s = update::selectUpdates({"junk|AAAAAAAA"}, {"a.rar"}, folder.inspector());
  EXPECT_TRUE(s.ListUp.empty());
}

}  // namespace
