#include "update/disk_space.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <random>
#include <string>

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(DiskSpace, ADownloadFileIsNeverLargerThanItsBound) {
  // Random bytes do not compress: deflate's output is at its largest.
  std::mt19937 random(7);
  for (const std::size_t size : {0u, 1u, 100u, 65535u, 65536u, 1000000u}) {
    SCOPED_TRACE(size);
    std::string plain(size, '\0');
    for (char& c : plain) c = static_cast<char>(random());
    uLongf length = compressBound(static_cast<uLong>(size));
    std::string out(length, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
                        static_cast<uLong>(size), 9),
              Z_OK);
    EXPECT_LE(length, update::downloadFileBound(static_cast<std::int64_t>(size)));
    EXPECT_EQ(update::downloadFileBound(static_cast<std::int64_t>(size)), compressBound(static_cast<uLong>(size)));
  }
}

TEST(DiskSpace, RequiredBytesCountEachDownloadFileAndItsClientFile) {
  const std::uint64_t largest = update::downloadFileBound(2147483647) + 2147483647;
  struct Case {
    const char* name;
    std::vector<std::int64_t> sizes;
    std::uint64_t expected;
  } cases[] = {
      {"nothing queued", {}, 0},
      {"an empty file: the stream's header and check", {0}, 13},
      {"one file", {1048576}, 1048576 + update::downloadFileBound(1048576)},
      {"two files", {1000, 2000}, 3000 + update::downloadFileBound(1000) + update::downloadFileBound(2000)},
      // A hostile list cannot lower the sum with negative sizes.
      {"negative sizes count as empty files", {-2147483647 - 1, 1000}, 13 + 1000 + update::downloadFileBound(1000)},
      // The largest listed size, many times over, still adds up without wrapping round.
      {"many of the largest size", std::vector<std::int64_t>(100000, 2147483647), largest * 100000},
      {"a sum beyond 64 bits saturates", {std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::max()}, kMax},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(update::requiredBytes(k.sizes), k.expected);
  }
}

TEST(DiskSpace, TheMessageNamesNeedAndFreeSpaceInMegabytes) {
  constexpr std::uint64_t MB = 1048576;
  struct Case {
    std::uint64_t needed, available;
    char separator;
    std::string expected;
  } cases[] = {
      {12 * MB + MB / 2, 3 * MB, '.',
       "Espaço insuficiente em disco: são necessários 12.50 MB e há 3.00 MB livres."},
      {12 * MB + MB / 2, 3 * MB, ',',
       "Espaço insuficiente em disco: são necessários 12,50 MB e há 3,00 MB livres."},
      // A byte too few never reads as the same number: the need rounds up, the free space down.
      {8 * MB + 1, 8 * MB, '.', "Espaço insuficiente em disco: são necessários 8.01 MB e há 8.00 MB livres."},
      {8 * MB, 8 * MB - 1, '.', "Espaço insuficiente em disco: são necessários 8.00 MB e há 7.99 MB livres."},
      {MB - 1, 0, '.', "Espaço insuficiente em disco: são necessários 1.00 MB e há 0.00 MB livres."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expected);
    EXPECT_EQ(update::diskSpaceShortMessage(k.needed, k.available, k.separator), k.expected);
  }
}

TEST(DiskSpace, TheFreeSpaceOfAnExistingFolderIsKnownAndOfAMissingOneNot) {
  EXPECT_TRUE(update::availableBytes(std::filesystem::temp_directory_path()).has_value());
  EXPECT_FALSE(update::availableBytes(std::filesystem::temp_directory_path() / "no such folder" / "below").has_value());
}

}  // namespace
