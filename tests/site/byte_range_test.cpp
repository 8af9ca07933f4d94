// What part of a file a Range header gets from the site.
#include "byte_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using site::answerRange;
using Kind = site::RangeAnswer::Kind;

struct Case {
  std::string value;
  std::uint64_t size;
  Kind kind;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

TEST(SiteByteRange, AnswersOneRangeAndIgnoresWhatItDoesNotServe) {
  const Case cases[] = {
      // One range: first-last, open, suffix.
      {"bytes=0-0", 10, Kind::Part, 0, 1},
      {"bytes=2-4", 10, Kind::Part, 2, 3},
      {"bytes=0-9", 10, Kind::Part, 0, 10},
      {"bytes=9-9", 10, Kind::Part, 9, 1},
      {"bytes=7-", 10, Kind::Part, 7, 3},
      {"bytes=0-", 10, Kind::Part, 0, 10},
      {"bytes=-3", 10, Kind::Part, 7, 3},
      {"bytes=-10", 10, Kind::Part, 0, 10},
      // Past the end: the last position is cut to the end, a long suffix is the whole file.
      {"bytes=5-100", 10, Kind::Part, 5, 5},
      {"bytes=5-99999999999999999999999", 10, Kind::Part, 5, 5},
      {"bytes=-11", 10, Kind::Part, 0, 10},
      {"bytes=-99999999999999999999999", 10, Kind::Part, 0, 10},
      // The unit in any case; blanks at the ends and around commas; empty list elements.
      {"BYTES=1-1", 10, Kind::Part, 1, 1},
      {"Bytes=1-2", 10, Kind::Part, 1, 2},
      {"  bytes=1-2\t", 10, Kind::Part, 1, 2},
      {"bytes= 1-2 ", 10, Kind::Part, 1, 2},
      {"bytes=1-2,", 10, Kind::Part, 1, 2},
      {"bytes=, 3-", 10, Kind::Part, 3, 7},
      // Beyond 4 GiB.
      {"bytes=5000000000-", 6000000000, Kind::Part, 5000000000, 1000000000},
      {"bytes=-1", 6000000000, Kind::Part, 5999999999, 1},
      // Not satisfiable: starting at or past the end, or an empty suffix.
      {"bytes=10-", 10, Kind::NotSatisfiable},
      {"bytes=10-20", 10, Kind::NotSatisfiable},
      {"bytes=99999999999999999999999-", 10, Kind::NotSatisfiable},
      {"bytes=-0", 10, Kind::NotSatisfiable},
      {"bytes=0-", 0, Kind::NotSatisfiable},
      {"bytes=0-0", 0, Kind::NotSatisfiable},
      {"bytes=-0", 0, Kind::NotSatisfiable},
      // An empty file has no part to send: a suffix gets it whole.
      {"bytes=-1", 0, Kind::Whole},
      // Several ranges: the whole file, not a multipart reply.
      {"bytes=0-1,3-4", 10, Kind::Whole},
      {"bytes=0-1, 20-30", 10, Kind::Whole},
      {"bytes=-1,-2", 10, Kind::Whole},
      {"bytes=0-0,0-0", 10, Kind::Whole},
      // Malformed or another unit: ignored.
      {"", 10, Kind::Whole},
      {"bytes", 10, Kind::Whole},
      {"bytes=", 10, Kind::Whole},
      {"bytes=,", 10, Kind::Whole},
      {"bytes=-", 10, Kind::Whole},
      {"bytes=abc", 10, Kind::Whole},
      {"bytes=5-3", 10, Kind::Whole},
      {"bytes=5", 10, Kind::Whole},
      {"bytes=1-2-3", 10, Kind::Whole},
      {"bytes=--3", 10, Kind::Whole},
      {"bytes=+1-2", 10, Kind::Whole},
      {"bytes=0x1-2", 10, Kind::Whole},
      {"bytes=1 -2", 10, Kind::Whole},
      {"bytes =1-2", 10, Kind::Whole},
      {"bytes:1-2", 10, Kind::Whole},
      {"items=0-1", 10, Kind::Whole},
      {"=0-1", 10, Kind::Whole},
      {"bytes=5-3", 0, Kind::Whole},
  };
  for (const auto& c : cases) {
    const auto answer = answerRange(c.value, c.size);
    const auto where = testing::PrintToString(c.value) + " of " + std::to_string(c.size);
    EXPECT_EQ(answer.kind, c.kind) << where;
    if (c.kind == Kind::Part) {
      EXPECT_EQ(answer.first, c.first) << where;
      EXPECT_EQ(answer.length, c.length) << where;
    }
  }
}

}  // namespace
