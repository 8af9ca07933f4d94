#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>

#include "checksum/crc32.h"
#include "checksum/file_checksum.h"
#include "launcher/tflauncher.h"
#include "support/fake_platform.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

using testing_support::randomBytes;

std::uint32_t zlibCrc(const std::string& s) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

TEST(FileChecksum, ReadableFiles) {
  struct Case {
    const char* name;
    std::string content;
    std::uint32_t crc;
  } cases[] = {
      {"check value", "123456789", 0xCBF43926u},
      {"empty", "", 0},
      {"one block exactly", randomBytes(32768, 1), 0},
      // 32768 + 32768 + 32768 + 1696: blocks cross the read size.
      {"100000 bytes", randomBytes(100000, 2), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.crc == 0) c.crc = zlibCrc(c.content);
    TempFolder folder;
    const auto path = folder.write("f.bin", c.content);
    std::uint32_t crc = 1;
    std::int64_t count = -1;
    std::uint16_t io = 99;
    checksum::FileChecksum(path, crc, count, io);
    EXPECT_EQ(crc, c.crc);
    EXPECT_EQ(count, static_cast<std::int64_t>(c.content.size()));
    EXPECT_EQ(io, 0);
  }
}

TEST(FileChecksum, UnopenableFileGivesZeroAndLeavesTheCountAlone) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "dir");
  for (const char* name : {"missing.bin", "dir"}) {
    SCOPED_TRACE(name);
    std::uint32_t crc = 1;
    std::int64_t count = 1234;
    std::uint16_t io = 0;
    checksum::FileChecksum(folder.path() / name, crc, count, io);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(count, 1234);
    EXPECT_NE(io, 0);
  }
}

TEST(FileChecksum, FileHeldOpenForWritingByOthersIsStillRead) {
  TempFolder folder;
  const auto path = folder.write("busy.bin", "123456789");
  std::ofstream writer(path, std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  std::uint32_t crc = 0;
  std::int64_t count = 0;
  std::uint16_t io = 1;
  checksum::FileChecksum(path, crc, count, io);
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_EQ(io, 0);
}

TEST(FileChecksum, ControllerKeepsTheResultsAndItsHexText) {
  TempFolder folder;
  folder.write("sub/readme.txt", "123456789");
  fakes::Platform platform;
  const auto launcher = platform.launcher(folder.path());
  Tflauncher& f = *launcher;
  f.checksumClientFile("sub\\readme.txt");
  EXPECT_EQ(f.CrcValue, 0xCBF43926u);
  EXPECT_EQ(f.CrcHex, "CBF43926");
  EXPECT_EQ(f.CrcByteCount, 9);
  f.checksumClientFile("sub\\missing.txt");
  EXPECT_EQ(f.CrcHex, "00000000");
  EXPECT_EQ(f.CrcByteCount, 9);  // untouched by the failed open
  EXPECT_NE(f.CrcError, 0);
}

}  // namespace
