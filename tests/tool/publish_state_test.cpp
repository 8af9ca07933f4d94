#include <gtest/gtest.h>

#include "tool/publish_state.h"

namespace {

TEST(PublishState, ReadsBackWhatItWrites) {
  const tool::PublishState state = {
      {"a.txt", {6, 1700000000123456789, 0x363A3020, 9, 14}},
      {"A\xC3\xA7\xC3\xA3o/\xC3\xA9 x.txt", {0, -5, 0, 1, 8}},
  };
  const auto back = tool::parsePublishState(tool::formatPublishState(state));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  for (const auto& [path, file] : state) {
    const auto& read = back->at(path);
    EXPECT_EQ(read.size, file.size);
    EXPECT_EQ(read.mtimeNs, file.mtimeNs);
    EXPECT_EQ(read.crc, file.crc);
    EXPECT_EQ(read.level, file.level);
    EXPECT_EQ(read.packedSize, file.packedSize);
  }
  EXPECT_TRUE(tool::parsePublishState(tool::formatPublishState({}))->empty());
}

TEST(PublishState, RefusesWhatItDidNotWrite) {
  const std::string good = "launcher-publish-state 1\n6\t1\t363A3020\t9\t14\ta.txt\n";
  ASSERT_TRUE(tool::parsePublishState(good));
  const char* bad[] = {
      "",
      "launcher-publish-state 2\n",
      "launcher-publish-state 1\n6\t1\t363A3020\t9\t14\ta.txt",  // cut short
      "launcher-publish-state 1\n6\t1\t363A302\t9\t14\ta.txt\n",  // 7 digits
      "launcher-publish-state 1\n6\t1\t363A3020\t9\t14\t\n",      // no path
      "launcher-publish-state 1\nx\t1\t363A3020\t9\t14\ta.txt\n",
      "launcher-publish-state 1\n6\t1\t363A3020\t9\ta.txt\n",  // a field missing
  };
  for (const char* text : bad) EXPECT_FALSE(tool::parsePublishState(text)) << text;
}

}  // namespace
