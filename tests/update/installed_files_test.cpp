#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_text.h"
#include "support/temp_folder.h"
#include "update/installed_files.h"

namespace {

using testing_support::TempFolder;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The record's bytes for ASCII and code page 1252 text below 0x80 or at
// 0xA0-0xFF, where the UTF-16 unit is the byte itself.
std::string utf16Le(std::string_view latin1) {
  std::string out;
  for (const char c : latin1) {
    out += c;
    out += '\0';
  }
  return out;
}

const std::string kMark = "\xFF\xFE";

TEST(InstalledFiles, WritesUtf16LeWithMarkAndCrlfThatReadsBack) {
  TempFolder folder;
  const fs::path record = folder.path() / update::kInstalledFilesName;
  const Names names = {"m\xFAsica\\can\xE7\xE3o.ogg", "\x80uro.txt", "data\\sub\\x.bin"};
  update::writeInstalledFiles(record, names);

  // The euro sign is U+20AC, not the byte 0x80 widened.
  const std::string expected = kMark + utf16Le("data\\sub\\x.bin\r\n") + utf16Le("m\xFAsica\\can\xE7\xE3o.ogg\r\n") +
                               "\xAC\x20" + utf16Le("uro.txt\r\n");
  EXPECT_EQ(platform::readWholeFile(record), expected);
  EXPECT_EQ(update::readInstalledFiles(record),
            (Names{"data\\sub\\x.bin", "m\xFAsica\\can\xE7\xE3o.ogg", "\x80uro.txt"}));
}

TEST(InstalledFiles, NamesThatLeaveTheFolderAreNeverWrittenNorRead) {
  const Names hostile = {"..\\x",   "C:\\x",    "C:x",     "\\x",     "/x",       "a\\..\\..\\b", "a/../b",
                         "\\\\h\\s\\x", "x:stream", "",        "a\\\\b",  "nul",      "a\\con.txt",  "x.~partial",
                         "launcher-files.txt"};
  for (const std::string& name : hostile) {
    TempFolder folder;
    const fs::path record = folder.path() / update::kInstalledFilesName;
    update::writeInstalledFiles(record, {"kept.txt", name});
    EXPECT_EQ(platform::readWholeFile(record), kMark + utf16Le("kept.txt\r\n")) << name;

    // The same line in a record made by someone else is skipped.
    folder.write(update::kInstalledFilesName, kMark + utf16Le(name + "\r\nkept.txt\r\n"));
    EXPECT_EQ(update::readInstalledFiles(record), Names{"kept.txt"}) << name;
  }
}

TEST(InstalledFiles, ReadsARecordMadeByHand) {
  TempFolder folder;
  // LF alone, an empty line, "/" between folders, no line end at the end, and
  // a character code page 1252 cannot carry (U+4E2D), whose line is skipped.
  const std::string bytes = kMark + utf16Le("a.txt\n\r\nsub/b.dat\r\n") + "\x2D\x4E" + utf16Le("\r\nlast.bin");
  const fs::path record = folder.write(update::kInstalledFilesName, bytes);
  EXPECT_EQ(update::readInstalledFiles(record), (Names{"a.txt", "last.bin", "sub\\b.dat"}));
}

TEST(InstalledFiles, WhatIsNoRecordGivesNoNames) {
  TempFolder folder;
  EXPECT_EQ(update::readInstalledFiles(folder.path() / "missing.txt"), Names{});
  // Without the mark the bytes are not a record the launcher wrote.
  const fs::path utf8 = folder.write("utf8.txt", "a.txt\r\nb.txt\r\n");
  EXPECT_EQ(update::readInstalledFiles(utf8), Names{});
  fs::create_directory(folder.path() / "folder.txt");
  EXPECT_THROW(update::readInstalledFiles(folder.path() / "folder.txt"), platform::FileError);
}

TEST(InstalledFiles, KeepsOneSpellingOfNamesEqualButForCase) {
  TempFolder folder;
  const fs::path record = folder.path() / update::kInstalledFilesName;
  update::writeInstalledFiles(record, {"Data\\X.bin", "DATA\\x.BIN", "data/x.bin"});
  EXPECT_EQ(update::readInstalledFiles(record), Names{"Data\\X.bin"});

  update::addInstalledFiles(record, {"data\\x.bin", "b.txt", "B.TXT"});
  EXPECT_EQ(update::readInstalledFiles(record), (Names{"b.txt", "Data\\X.bin"}));
}

TEST(InstalledFiles, AddingKeepsTheNamesRecordedBefore) {
  TempFolder folder;
  const fs::path record = folder.path() / update::kInstalledFilesName;
  update::addInstalledFiles(record, {"z.txt", "a\\b.txt"});
  update::addInstalledFiles(record, {"m.txt"});
  EXPECT_EQ(update::readInstalledFiles(record), (Names{"a\\b.txt", "m.txt", "z.txt"}));
}

TEST(InstalledFiles, LeavesNoPartialFile) {
  TempFolder folder;
  const fs::path record = folder.path() / update::kInstalledFilesName;
  update::writeInstalledFiles(record, {"a.txt"});
  update::writeInstalledFiles(record, {"b.txt"});
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

  // A record that cannot be replaced keeps what it held and leaves nothing beside.
  const fs::path blocked = folder.path() / "blocked";
  fs::create_directories(blocked / "inside");
  EXPECT_THROW(update::writeInstalledFiles(blocked, {"c.txt"}), platform::FileError);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
  EXPECT_EQ(update::readInstalledFiles(record), Names{"b.txt"});
}

}  // namespace
