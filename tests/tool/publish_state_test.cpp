#include <gtest/gtest.h>

#include "tool/publish_state.h"

namespace {

TEST(PublishState, ReadsBackWhatItWrites) {
  const tool::PublishState state = {
      {"a.txt", {6, 1700000000123456789, 0x363A3020, 9, 14, checksum::digestOf("abcdef").hash}},
      {"A\xC3\xA7\xC3\xA3o/\xC3\xA9 x.txt", {0, -5, 0, 1, 8, std::nullopt}},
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
    EXPECT_EQ(read.hash, file.hash);
  }
  EXPECT_TRUE(tool::parsePublishState(tool::formatPublishState({}))->empty());
}

TEST(PublishState, RefusesWhatItDidNotWrite) {
  // The first format, which kept no hashes, is still read.
  const std::string good = "launcher-publish-state 1\n6\t1\t363A3020\t9\t14\ta.txt\n";
  ASSERT_TRUE(tool::parsePublishState(good));
  EXPECT_FALSE(tool::parsePublishState(good)->at("a.txt").hash);
  const std::string hash(64, 'a');
  const auto current = tool::parsePublishState("launcher-publish-state 3\n6\t1\t363A3020\t9\t14\t" + hash + "\ta.txt\n");
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->at("a.txt").hash);
  ASSERT_TRUE(tool::parsePublishState("launcher-publish-state 3\n6\t1\t363A3020\t9\t14\t-\ta.txt\n"));
  // The second format's hashes were of another kind: read, but not kept.
  const auto older = tool::parsePublishState("launcher-publish-state 2\n6\t1\t363A3020\t9\t14\t" + hash + "\ta.txt\n");
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->at("a.txt").hash);
  const std::string bad[] = {
      "",
      "launcher-publish-state 4\n",
      "launcher-publish-state 3\n6\t1\t363A3020\t9\t14\ta.txt\n",  // no hash field
      "launcher-publish-state 3\n6\t1\t363A3020\t9\t14\t" + hash.substr(1) + "\ta.txt\n",
      "launcher-publish-state 3\n6\t1\t363A3020\t9\t14\t" + hash + "\t\n",  // no path
      "launcher-publish-state 1\n6\t1\t363A3020\t9\t14\ta.txt",  // cut short
      "launcher-publish-state 1\n6\t1\t363A302\t9\t14\ta.txt\n",  // 7 digits
      "launcher-publish-state 1\n6\t1\t363A3020\t9\t14\t\n",      // no path
      "launcher-publish-state 1\nx\t1\t363A3020\t9\t14\ta.txt\n",
      "launcher-publish-state 1\n6\t1\t363A3020\t9\ta.txt\n",  // a field missing
  };
  for (const std::string& text : bad) EXPECT_FALSE(tool::parsePublishState(text)) << text;
}

}  // namespace
