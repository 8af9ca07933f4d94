#include "update/disk_space.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "support/temp_folder.h"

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

// A download is refused only beyond the largest stream of its listed size,
// with a little slack; the disk must hold the download at that cap.
TEST(DiskSpace, ADownloadIsCappedNearItsBound) {
  for (const std::int64_t size : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{10240}, std::int64_t{31457280}}) {
    SCOPED_TRACE(size);
    const std::uint64_t cap = update::downloadCap(size);
    EXPECT_GE(cap, update::downloadFileBound(size));
    EXPECT_LE(cap, update::downloadFileBound(size) + 65536) << "a small slack, not a multiple";
    EXPECT_EQ(update::stepBytes(size), cap + static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
  }
}

// Files replaced one at a time: the need is the largest turn, each turn's
// step (download and new copy) on top of what the files before it grew or
// gave back.
TEST(DiskSpace, RequiredBytesAreTheLargestTurnOfAReplacementOneFileAtATime) {
  using update::stepBytes;
  constexpr std::int64_t MB30 = 30 << 20;
  const std::uint64_t largest = stepBytes(2147483647);
  struct Case {
    const char* name;
    std::vector<update::QueuedFile> files;
    std::uint64_t expected;
  } cases[] = {
      {"nothing queued", {}, 0},
      {"an empty file: the stream's header and check", {{0, 0}}, stepBytes(0)},
      {"one new file", {{1048576, 0}}, stepBytes(1048576)},
      // Replacing files of the same size grows nothing: one step is all.
      {"four files of 30 MB replacing their old ones", std::vector<update::QueuedFile>(4, {MB30, MB30}),
       stepBytes(MB30)},
      {"two new files: the first stays during the second's turn", {{1000, 0}, {2000, 0}}, 1000 + stepBytes(2000)},
      {"a file that shrinks gives room to the next", {{100, 5000}, {20000, 0}}, stepBytes(20000) - 4900},
      {"a large step first, small growth after", {{MB30, MB30}, {10, 0}, {10, 0}}, stepBytes(MB30)},
      // A hostile list cannot lower the need with negative sizes.
      {"negative sizes count as empty files", {{-2147483647 - 1, 0}, {1000, 0}}, stepBytes(1000)},
      {"a replaced file larger than any sum", {{1000, std::numeric_limits<std::uint64_t>::max()}, {1000, 0}},
       stepBytes(1000)},
      // The largest listed size, many times over, still adds up without wrapping round.
      {"many new files of the largest size", std::vector<update::QueuedFile>(100000, {2147483647, 0}),
       largest + 99999ull * 2147483647ull},
      {"a sum beyond 64 bits saturates",
       {{std::numeric_limits<std::int64_t>::max(), 0}, {std::numeric_limits<std::int64_t>::max(), 0}}, kMax},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(update::requiredBytes(k.files), k.expected);
  }
}

// What each queued entry replaces: the client file as it is now, or, for a
// file queued a second time, its first new copy.
TEST(DiskSpace, QueuedFilesReplaceTheClientFilesOrTheirEarlierNewCopies) {
  testing_support::TempFolder client;
  client.write("old.bin", std::string(700, 'o'));
  client.write("sub/kept.bin", std::string(50, 'k'));
  const std::vector<std::string> queue = {"old.bin.rar", "new.bin.rar", "sub\\kept.bin.rar", "Old.Bin.rar",
                                          "noext", "old.bin.rar"};
  const std::vector<std::int64_t> sizes = {1000, 2000, 30, 3000, 5, 7};
  const auto files = update::queuedFiles(client.path(), queue, sizes);
  ASSERT_EQ(files.size(), 6u);
  // "Old.Bin" is old.bin on the players' file systems, which tell no case.
  const std::uint64_t replaced[] = {700, 0, 50, 1000, 0, 3000};
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].listedSize, sizes[i]) << i;
    EXPECT_EQ(files[i].replacedSize, replaced[i]) << i;
  }
  const auto rest = update::queuedFiles(client.path(), queue, sizes, 5);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].replacedSize, 700u) << "from the middle of the queue, the file as it is now";

  // A size the checks already found is taken as it is; the others are looked up.
  const update::KnownFileSize known = [](std::string_view name) -> std::optional<std::uint64_t> {
    if (name == "old.bin") return 650;
    return std::nullopt;
  };
  const auto withKnown = update::queuedFiles(client.path(), queue, sizes, 0, known);
  const std::uint64_t replacedKnown[] = {650, 0, 50, 1000, 0, 3000};
  for (std::size_t i = 0; i < withKnown.size(); ++i) EXPECT_EQ(withKnown[i].replacedSize, replacedKnown[i]) << i;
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
