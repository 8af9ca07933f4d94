#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/file_text.h"
#include "platform/file_writer.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

TEST(FileWriter, CreatesOrEmptiesAndWritesEveryByte) {
  TempFolder folder;
  const auto path = folder.write("f.bin", "old content that is longer");
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  platform::SequentialWriter out;
  ASSERT_EQ(out.create(path), 0u);
  EXPECT_TRUE(out.isOpen());
  ASSERT_EQ(out.write(data.data(), 100), 0u);
  ASSERT_EQ(out.write(data.data() + 100, data.size() - 100), 0u);
  ASSERT_EQ(out.flushToDisk(), 0u);
  ASSERT_EQ(out.close(), 0u);
  EXPECT_FALSE(out.isOpen());
  EXPECT_EQ(out.close(), 0u) << "closing twice does nothing";
  EXPECT_EQ(platform::readWholeFile(path), data);
}

TEST(FileWriter, AppendGoesOnAfterTheBytesAFileHoldsOrCreatesIt) {
  TempFolder folder;
  const auto existing = folder.write("e.bin", "first part|");
  platform::SequentialWriter out;
  std::uint64_t size = 99;
  ASSERT_EQ(out.append(existing, size), 0u);
  EXPECT_EQ(size, 11u);
  ASSERT_EQ(out.write("second part", 11), 0u);
  ASSERT_EQ(out.close(), 0u);
  EXPECT_EQ(platform::readWholeFile(existing), "first part|second part");

  const auto fresh = folder.path() / "new.bin";
  ASSERT_EQ(out.append(fresh, size), 0u);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(out.write("x", 1), 0u);
  ASSERT_EQ(out.close(), 0u);
  EXPECT_EQ(platform::readWholeFile(fresh), "x");
}

TEST(FileWriter, CreateFailsWithTheSystemsCode) {
  TempFolder folder;
  platform::SequentialWriter out;
  EXPECT_NE(out.create(folder.path() / "missing" / "f.bin"), 0u);
  EXPECT_NE(out.create(folder.path()), 0u) << "a folder";
  EXPECT_FALSE(out.isOpen());
}

TEST(FileWriter, ReplaceFilePutsTheNewFileInPlace) {
  TempFolder folder;
  const auto from = folder.write("new.tmp", "new");
  const auto to = folder.write("client.bin", "old");
  ASSERT_EQ(platform::replaceFile(from, to), 0u);
  EXPECT_EQ(platform::readWholeFile(to), "new");
  EXPECT_FALSE(std::filesystem::exists(from));

  const auto fresh = folder.write("fresh.tmp", "x");
  ASSERT_EQ(platform::replaceFile(fresh, folder.path() / "absent.bin"), 0u) << "no file to replace";
  EXPECT_EQ(platform::readWholeFile(folder.path() / "absent.bin"), "x");

  EXPECT_NE(platform::replaceFile(folder.path() / "gone.tmp", to), 0u);
  EXPECT_EQ(platform::readWholeFile(to), "new");
}

}  // namespace
