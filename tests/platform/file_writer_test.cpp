/*
 * These tests cover SequentialWriter and the file-replacing functions on files inside a
 * TempFolder. A writer is opened by create or append, takes successive writes, and is then closed,
 * flushed and closed, or closed by replaceAndClose, which moves the file over a target. Each call
 * returns a system error code, and the tests take zero as success. Failing cases check that the
 * writer ends closed and that the files involved keep their content.
 */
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
  // Multiplying the index by 7 and truncating to char gives every byte value, zero included. A
  // writer that stopped at a zero byte or changed bytes would fail the final comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  platform::SequentialWriter out;
  ASSERT_EQ(out.create(path), 0u);
  EXPECT_TRUE(out.isOpen());
  // The data goes out as two writes, 100 bytes and then the rest, so the second must continue
  // where the first ended.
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
  // size starts at 99 so the test shows that append overwrites it with the file's current length,
  // 11 for "first part|".
  std::uint64_t size = 99;
  ASSERT_EQ(out.append(existing, size), 0u);
  EXPECT_EQ(size, 11u);
  ASSERT_EQ(out.write("second part", 11), 0u);
  ASSERT_EQ(out.close(), 0u);
  EXPECT_EQ(platform::readWholeFile(existing), "first part|second part");

  const auto fresh = folder.path() / "new.bin";
  // The same writer object is reused after close. A missing file is created and reported as size
  // 0.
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
  // Creating over a folder's path fails, and the writer stays closed after both failures.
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

  // A missing source fails and leaves the target as the previous replace left it.
  EXPECT_NE(platform::replaceFile(folder.path() / "gone.tmp", to), 0u);
  EXPECT_EQ(platform::readWholeFile(to), "new");
}

// A file written is put in place through its open handle: over a file, where
// none was, and, when it cannot go (a folder holds the name), it stays at its
// own name, closed, for the caller to delete.
TEST(FileWriter, ReplaceAndClosePutsTheWrittenFileInPlaceThroughItsHandle) {
  struct Case {
    const char* name;
    bool targetExists;
    bool targetIsFolder;
  };
  for (const Case& c : {Case{"over a file", true, false}, Case{"where none was", false, false},
                        Case{"a folder in the way", false, true}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto partial = folder.path() / "sub" / "client.bin.partial";
    const auto target = folder.path() / "sub" / "client.bin";
    std::filesystem::create_directories(partial.parent_path());
    if (c.targetExists) folder.write("sub/client.bin", "old");
    if (c.targetIsFolder) std::filesystem::create_directories(target / "inside");
    platform::SequentialWriter out;
    ASSERT_EQ(out.create(partial), 0u);
    ASSERT_EQ(out.write("new bytes", 9), 0u);
    // Whether it succeeds or fails, the call leaves the writer closed, as the next line checks.
    const platform::SystemError e = out.replaceAndClose(target);
    EXPECT_FALSE(out.isOpen());
    if (c.targetIsFolder) {
      EXPECT_NE(e, 0u);
      EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
      EXPECT_EQ(platform::readWholeFile(partial), "new bytes");
      // Removing the partial file succeeds only because replaceAndClose closed its handle even
      // when the move failed.
      EXPECT_EQ(platform::removeFile(partial), 0u) << "closed, so it can go";
      continue;
    }
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(platform::readWholeFile(target), "new bytes");
    EXPECT_FALSE(std::filesystem::exists(partial));
  }
}

}  // namespace
