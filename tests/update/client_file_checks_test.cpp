#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "launcher/tflauncher.h"
#include "support/fake_platform.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "update/client_file_checks.h"
#include "update/update_selection.h"

namespace {

using testing_support::randomBytes;
using testing_support::TempFolder;
using Lines = std::vector<std::string>;

std::uint32_t zlibCrc(const std::string& s) {
  return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

void expectSame(const update::ClientFileCheck& got, const update::ClientFileCheck& want, const std::string& name) {
  EXPECT_EQ(got.regularFile, want.regularFile) << name;
  EXPECT_EQ(got.crc, want.crc) << name;
  EXPECT_EQ(got.byteCount, want.byteCount) << name;
  EXPECT_EQ(got.ioResult, want.ioResult) << name;
  EXPECT_EQ(static_cast<bool>(got.error), static_cast<bool>(want.error)) << name;
}

// Files of many sizes, missing names, a folder and repeated names: every
// worker count gives, in the list's place of each name, what checking that
// name alone gives.
TEST(ClientFileChecks, ManyFilesOnSeveralThreadsMatchOneByOneInListOrder) {
  TempFolder folder;
  Lines names;
  std::map<std::string, std::string> contents;
  for (unsigned i = 0; i < 120; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".bin";
    const std::size_t size = (i * 7919u) % 100000u + (i % 3 == 0 ? 32768u : 0u);
    contents[name] = randomBytes(size, i);
    folder.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin", contents[name]);
    names.push_back(name);
    if (i % 10 == 0) names.push_back("missing" + std::to_string(i) + ".bin");
    if (i % 25 == 0) names.push_back(names.front());
  }
  std::filesystem::create_directory(folder.path() / "a folder");
  names.push_back("a folder");

  for (const unsigned workers : {1u, 2u, 3u, 8u, 0u}) {
    SCOPED_TRACE(workers);
    const auto checks = update::checkClientFiles(folder.path(), names, workers);
    ASSERT_EQ(checks.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      expectSame(checks[i], update::checkClientFile(folder.path(), names[i]), names[i]);
      const auto it = contents.find(names[i]);
      if (it == contents.end()) {
        EXPECT_FALSE(checks[i].regularFile) << names[i];
        continue;
      }
      EXPECT_TRUE(checks[i].regularFile) << names[i];
      EXPECT_EQ(checks[i].crc, zlibCrc(it->second)) << names[i];
      EXPECT_EQ(checks[i].byteCount, static_cast<std::int64_t>(it->second.size())) << names[i];
      EXPECT_EQ(checks[i].ioResult, 0) << names[i];
    }
  }
  EXPECT_TRUE(update::checkClientFiles(folder.path(), {}, 4).empty());
}

TEST(ClientFileChecks, ReplayDoesToTheFieldsWhatTheInlineCheckDid) {
  std::uint32_t crc = 7;
  std::int64_t count = 8;
  std::uint16_t io = 9;

  // No regular file: nothing touched.
  EXPECT_FALSE(update::ClientFileCheck{}.replay(crc, count, io));
  EXPECT_EQ(crc, 7u);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(io, 9);

  // A file read whole.
  update::ClientFileCheck read{.regularFile = true, .crc = 0xCBF43926u, .byteCount = 9, .ioResult = 0, .error = {}};
  EXPECT_TRUE(read.replay(crc, count, io));
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(io, 0);

  // A regular file that would not open: the count stays as it was.
  update::ClientFileCheck unopened{.regularFile = true, .crc = 0, .byteCount = -1, .ioResult = 13, .error = {}};
  EXPECT_TRUE(unopened.replay(crc, count, io));
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(io, 13);

  // A failed close: the count of the bytes read, then the error, the rest untouched.
  update::ClientFileCheck closeFailed{.regularFile = true, .crc = 1, .byteCount = 100, .ioResult = 0, .error = {}};
  closeFailed.error = std::make_exception_ptr(std::runtime_error("close"));
  EXPECT_THROW(closeFailed.replay(crc, count, io), std::runtime_error);
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(io, 13);

  // An error before the file was found: raised, nothing touched.
  update::ClientFileCheck early;
  early.error = std::make_exception_ptr(std::runtime_error("path"));
  EXPECT_THROW(early.replay(crc, count, io), std::runtime_error);
  EXPECT_EQ(count, 100);
}

TEST(ClientFileChecks, OnlyTheFilesOfAcceptedPathsAreInspectedInListOrder) {
  const Lines listBox2 = {"b.txt.rar", "..\\evil.txt.rar", "a\\c.dat.rar", "plain.txt", "C:\\x.rar", "b.txt.rar",
                          "x.rar.dat.rar"};
  EXPECT_EQ(update::inspectedClientFiles(listBox2), (Lines{"b.txt", "a\\c.dat", "b.txt", "x.rar.dat"}));
}

// The selection through the checks made ahead sees what it saw checking each
// file when it asked, and asks in the same order.
TEST(ClientFileChecks, TheSelectionSeesWhatItSawCheckingInline) {
  TempFolder folder;
  folder.write("a.txt", "alpha");
  folder.write("sub/b.txt", "beta");
  folder.write("c.txt", "gamma");
  std::filesystem::create_directory(folder.path() / "dir");
  const auto hex = [](const std::string& s) { return checksum::crcHex(zlibCrc(s)); };
  const Lines listBox1 = {"5|" + hex("alpha"), "4|" + hex("other"), "5|" + hex("gamma"), "1|00000000",
                          "1|00000000",        "5|" + hex("alpha"), "3|" + hex("dir")};
  const Lines listBox2 = {"a.txt.rar", "sub\\b.txt.rar", "..\\c.txt.rar", "missing.rar", "c.txt.rar",
                          "a.txt.rar", "dir.rar"};

  Lines askedInline;
  const update::ClientFileInspector inlineCheck = [&](const std::string& name) -> std::optional<std::string> {
    askedInline.push_back(name);
    const auto check = update::checkClientFile(folder.path(), name);
    if (!check.regularFile) return std::nullopt;
    return checksum::crcHex(check.crc);
  };
  Lines askedAhead;
  update::ClientFileChecks checks(folder.path(), listBox2, 2);
  const update::ClientFileInspector ahead = [&](const std::string& name) -> std::optional<std::string> {
    askedAhead.push_back(name);
    std::uint32_t crc = 0;
    std::int64_t count = 0;
    std::uint16_t io = 0;
    if (!checks.take(name).replay(crc, count, io)) return std::nullopt;
    return checksum::crcHex(crc);
  };
  const auto want = update::selectUpdates(listBox1, listBox2, inlineCheck);
  const auto got = update::selectUpdates(listBox1, listBox2, ahead);
  EXPECT_EQ(got.ListUp, want.ListUp);
  EXPECT_EQ(got.ListUpBaixar, want.ListUpBaixar);
  EXPECT_EQ(got.totalBytes, want.totalBytes);
  EXPECT_EQ(got.ExpectedCrc, want.ExpectedCrc);
  EXPECT_EQ(got.refused.size(), want.refused.size());
  EXPECT_EQ(askedAhead, askedInline);
  EXPECT_EQ(want.ListUpBaixar, (Lines{"sub\\b.txt.rar", "missing.rar", "c.txt.rar", "dir.rar"}));
}

TEST(ClientFileChecks, ANameAskedOutOfOrderIsCheckedWhenAsked) {
  TempFolder folder;
  folder.write("a.txt", "alpha");
  update::ClientFileChecks checks(folder.path(), {"a.txt.rar"}, 2);
  folder.write("late.txt", "123456789");
  const auto late = checks.take("late.txt");
  EXPECT_TRUE(late.regularFile);
  EXPECT_EQ(late.crc, 0xCBF43926u);
  const auto a = checks.take("a.txt");
  EXPECT_EQ(a.crc, zlibCrc("alpha"));
  EXPECT_TRUE(checks.take("a.txt").regularFile);  // asked again: checked again
}

// The launcher's check: after it, the CRC fields hold the last inspected
// file's results, as when each file was checksummed in turn.
TEST(ClientFileChecks, TheLauncherKeepsTheLastInspectedFilesResults) {
  TempFolder folder;
  const std::string big = randomBytes(200000, 5);
  folder.write("big.bin", big);
  folder.write("sub/small.txt", "123456789");
  fakes::Platform platform;
  const auto launcher = platform.launcher(folder.path());
  Tflauncher& f = *launcher;
  f.ListBox1 = {"200000|" + checksum::crcHex(zlibCrc(big)), "9|CBF43926", "1|00000000"};
  f.ListBox2 = {"big.bin.rar", "sub\\small.txt.rar", "..\\outside.rar"};
  f.VerificaUpCRC();
  EXPECT_TRUE(f.ListUp.empty());
  EXPECT_EQ(f.RefusedEntries.size(), 1u);
  EXPECT_EQ(f.ExpectedCrc, "CBF43926");
  EXPECT_EQ(f.CrcValue, 0xCBF43926u);
  EXPECT_EQ(f.CrcHex, "CBF43926");
  EXPECT_EQ(f.CrcByteCount, 9);
  EXPECT_EQ(f.CrcError, 0);
}

// A fresh install's files sit in folders not made yet: each such folder is
// looked up once, and its files are then missing without a look-up of their
// own, exactly as looking each up would find them.
TEST(ClientFileChecks, FilesInAMissingFolderAreMissingAsTheirOwnLookUpsSay) {
  TempFolder folder;
  folder.write("present/here.bin", "12345");
  folder.write("afile", "not a folder");
  folder.write("top.bin", "123");
  struct Case {
    std::string name;
    bool folderMissing;
  };
  const std::vector<Case> cases = {
      {"gone\\f.bin", true},        {"gone\\deeper\\f.bin", true}, {"GONE/g.bin", true},
      {"afile\\f.bin", true},       {"present\\here.bin", false},   {"present\\missing.bin", false},
      {"top.bin", false},           {"missing-top.bin", false},
  };
  Lines names;
  for (const Case& c : cases) names.push_back(c.name);
  const update::MissingFolders missing(folder.path(), names);
  const auto checks = update::checkClientFiles(folder.path(), names, 2, missing);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(missing.holds(cases[i].name), cases[i].folderMissing) << cases[i].name;
    expectSame(checks[i], update::checkClientFile(folder.path(), cases[i].name), cases[i].name);
  }
}

// The sizes the checks found serve the free-space count, and a download file
// in a folder that was missing is not looked for, unless an entry before
// names the same one.
TEST(ClientFileChecks, TheChecksTellSizesFoundAndWhichDownloadsCannotBeThere) {
  TempFolder folder;
  folder.write("present/here.bin", "12345");
  folder.write("present/left.bin.rar", "an earlier run's download");
  const Lines paths = {"present\\here.bin.rar", "new\\a.bin.rar", "present\\left.bin.rar", "new\\b.bin.rar",
                       "NEW\\A.BIN.rar", "top.bin.rar"};
  update::ClientFileChecks checks(folder.path(), paths, 2);
  for (const char* name : {"present\\here.bin", "new\\a.bin", "present\\left.bin"}) checks.take(name);
  EXPECT_EQ(checks.sizeFound("present\\here.bin"), 5u);
  EXPECT_EQ(checks.sizeFound("new\\a.bin"), 0u);
  EXPECT_EQ(checks.sizeFound("present\\left.bin"), 0u);
  EXPECT_EQ(checks.sizeFound("new\\b.bin"), std::nullopt) << "not taken yet";
  EXPECT_EQ(update::downloadsSurelyAbsent(checks, paths), (std::vector<bool>{false, true, false, true, false, false}));
}

}  // namespace
