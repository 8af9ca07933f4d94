/*
 * Tests update::inflateFile and update::inflateBytes, which inflate a zlib download into a client
 * file through a ".~partial" file kept beside the target. The helpers build streams with zlib's
 * own deflate, take CRC-32 with zlib, make content that spans several blocks, and look for
 * leftover partial files. The tests cover whole streams, stale partial files, when the download is
 * removed, damaged streams, held streams through one reused workspace, listed size and CRC-32, a
 * signed content digest with and without a hash pipeline, and file-system failures. Each failing
 * case checks that the old client file is unchanged and that no partial file remains.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "checksum/content_hash.h"
#include "checksum/hash_pipeline.h"
#include "platform/file_text.h"
#include "platform/file_writer.h"
#include "support/temp_folder.h"
#include "update/inflate_file.h"

namespace {

using testing_support::TempFolder;
namespace fs = std::filesystem;

// Deflates the whole input in a single deflate call with Z_FINISH. The output buffer is
// deflateBound plus 16 bytes, so one call is enough, and it is then cut to total_out. A non-empty
// dictionary is set as a preset dictionary, which marks the stream header as needing it.
std::string zlibStream(const std::string& data, int level = Z_DEFAULT_COMPRESSION, const std::string& dictionary = "") {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, level), Z_OK);
  if (!dictionary.empty()) {
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  }
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
  // zlib's next_in is a non-const pointer, hence the const_cast; deflate only reads the input.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // With room for the whole output, Z_FINISH must end the stream in this one call; anything else
  // fails the calling test.
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// CRC-32 seeded with 0, the same value the inflater reports. For "123456789" this is the
// well-known CRC-32 check value.
std::uint32_t zlibCrc(const std::string& s) {
  return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Random bytes followed by repetitive text: the stream crosses several input
// blocks and the inflated data several output blocks.
std::string mixedContent() {
  // The fixed seed makes the content the same on every run. Random bytes barely compress, so even
  // the deflated stream is larger than one input block.
  std::mt19937 rng(7);
  std::string s(150000, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  while (s.size() < 600000) s += "linha de texto repetida " + std::to_string(s.size() % 97) + "\r\n";
  return s;
}

// Content whose stored (level 0) stream is exactly one input block long.
std::string contentForOneBlockStream() {
  // Starts with 65525 bytes in a level-0 stream and corrects the content length by the difference
  // from 65536. For example, a 65540-byte stream shrinks the content by 4. After four tries
  // without an exact match, the last content is returned unchecked.
  std::string s(65525, 'a');
  for (int tries = 0; tries < 4; ++tries) {
    const auto size = static_cast<std::ptrdiff_t>(zlibStream(s, 0).size());
    if (size == 65536) break;
    s.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.size()) + 65536 - size), 'a');
  }
  return s;
}

// The writer's create, write and close each return 0 on success. An ASSERT failure here leaves
// this function early, and the test goes on.
void writeFile(const fs::path& path, const std::string& content) {
  platform::SequentialWriter out;
  ASSERT_EQ(out.create(path), 0u);
  ASSERT_EQ(out.write(content.data(), content.size()), 0u);
  ASSERT_EQ(out.close(), 0u);
}

// Walks the whole folder recursively. This catches a partial file beside a target in any
// subfolder, not only at the top level.
bool partialFileLeft(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().u8string().ends_with(u8".~partial")) return true;
  }
  return false;
}

TEST(InflateFile, PartialFileSitsBesideTheTarget) {
  // The suffix is added after the full file name, extension included, in the target's own folder.
  EXPECT_EQ(update::partialFilePath(fs::path("a") / "b.txt"), fs::path("a") / "b.txt.~partial");
}

// The cases include an empty file, a short known input, content of several blocks, and a stored
// stream exactly one input block long.
TEST(InflateFile, WholeStreamReplacesTheClientFile) {
  const std::string mixed = mixedContent();
  const std::string oneBlock = contentForOneBlockStream();
  struct Case {
    const char* name;
    std::string content;
    std::string stream;
  } cases[] = {
      {"empty file", "", zlibStream("")},
      {"check value", "123456789", zlibStream("123456789")},
      {"several blocks in and out", mixed, zlibStream(mixed)},
      {"stored blocks, stream exactly one input block", oneBlock, zlibStream(oneBlock, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto source = folder.write("sub\\x.bin.rar", c.stream);
    const auto target = platform::clientPath(folder.path(), "sub\\dir\\x.bin");
    const auto result = update::inflateFile(source, target);
    // Default options are used here, so the download stays in place after success.
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.crc, zlibCrc(c.content));
    EXPECT_EQ(result.size, static_cast<std::int64_t>(c.content.size()));
    EXPECT_EQ(platform::readWholeFile(target), c.content);
    EXPECT_TRUE(fs::exists(source)) << "the caller deletes the download";
    EXPECT_FALSE(partialFileLeft(folder.path()));
  }
}

TEST(InflateFile, ReplacesAnOldClientFileAndIgnoresAStalePartialOne) {
  TempFolder folder;
  const auto source = folder.write("m.rar", zlibStream("new content"));
  // The client path has bytes above 0x7F in both the folder and the file name.
  const auto target = platform::clientPath(folder.path(), "m\xFAsica\\can\xE7\xE3o.ogg");
  fs::create_directories(target.parent_path());
  // The old file is longer than the new content, so any leftover tail of it would show up in the
  // comparison below.
  writeFile(target, "old content, longer than the new one");
  // A stale partial file of 100000 bytes must not reach the result, and it must not remain
  // afterwards.
  writeFile(update::partialFilePath(target), std::string(100000, 'z'));
  const auto result = update::inflateFile(source, target, {.flushToDisk = false});
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(platform::readWholeFile(target), "new content");
  EXPECT_FALSE(partialFileLeft(folder.path()));
}

// The chain's download goes just before the replace: a stop at any moment
// leaves no download beside a client file that is already the new one, and a
// stream that does not check out keeps its download (and the old file).
TEST(InflateFile, TheDownloadGoesOnlyWithASuccessfulReplace) {
  TempFolder folder;
  const auto target = folder.path() / "a.dat";
  writeFile(target, "old");
  const auto good = folder.write("good.rar", zlibStream("new content"));
  // With removeSourceBeforeReplace, a successful call removes the download before the target is
  // replaced.
  ASSERT_TRUE(update::inflateFile(good, target, {.flushToDisk = false, .removeSourceBeforeReplace = true}).ok());
  EXPECT_FALSE(fs::exists(good));
  EXPECT_EQ(platform::readWholeFile(target), "new content");

  const auto other = folder.write("other.rar", zlibStream("other content"));
  // The stream inflates correctly, but its CRC-32 differs from the expected one. The call is
  // refused, so both the download and the current target must remain.
  const auto refused = update::inflateFile(
      other, target, {.flushToDisk = false, .removeSourceBeforeReplace = true, .expectedCrc = zlibCrc("x")});
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(platform::readWholeFile(target), "new content");
  EXPECT_FALSE(partialFileLeft(folder.path()));
}

// A named stream that the inflater must report as damagedData.
struct DamagedStream {
  const char* name;
  std::string stream;
};

// Streams that are not a whole zlib stream of `content`, each a way a download can be wrong.
std::vector<DamagedStream> damagedStreams(const std::string& content) {
  // Every variant derives from one good stream of the same content. flipped XORs a single byte
  // with 0x55.
  const std::string good = zlibStream(content);
  const std::string oneBlock = zlibStream(contentForOneBlockStream(), 0);
  auto flipped = [&](std::size_t at) {
    std::string s = good;
    s[at] = static_cast<char>(s[at] ^ 0x55);
    return s;
  };
  // The cases are: bad headers, truncation at three points, trailer and data corruption, trailing
  // bytes (including right after a full input block), and a stream that needs a preset dictionary.
  return {
      {"empty download", ""},
      {"plain text instead of zlib", "Este arquivo n\xE3o \xE9 zlib.\r\n"},
      {"bad header check", "\x78\x9D" + good.substr(2)},
      {"cut after the header", good.substr(0, 2)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut inside the Adler-32", good.substr(0, good.size() - 2)},
      {"Adler-32 mismatch", flipped(good.size() - 1)},
      {"damaged data", flipped(good.size() / 3)},
      {"byte after the end", good + "x"},
      {"a second stream after the first", good + good},
      {"bytes after a stream that fills a whole input block", oneBlock + "junk"},
      {"preset dictionary", zlibStream(content.substr(0, 1000), Z_DEFAULT_COMPRESSION, "dictionary")},
  };
}

// For every damaged stream, the error must name the download, and both the target and the download
// must keep their bytes.
TEST(InflateFile, DamagedStreamLeavesTheClientFileUntouched) {
  const auto cases = damagedStreams(mixedContent());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto source = folder.write("x.bin.rar", c.stream);
    const auto target = folder.write("x.bin", "old client file");
    const auto result = update::inflateFile(source, target);
    EXPECT_EQ(result.failure, update::InflateFailure::damagedData) << result.error;
    EXPECT_NE(result.error.find("x.bin.rar"), std::string::npos) << result.error;
    EXPECT_EQ(platform::readWholeFile(target), "old client file");
    EXPECT_EQ(platform::readWholeFile(source), c.stream) << "the download is kept";
    EXPECT_FALSE(partialFileLeft(folder.path()));
  }
}

// A stream held in memory is judged as its file would be, and an inflater
// kept from one stream to the next starts each one afresh, whatever the last
// one left unread.
TEST(InflateFile, HeldStreamsThroughOneWorkspaceGiveWhatFilesGive) {
  const std::string content = mixedContent();
  const std::string good = zlibStream(content);
  // A single workspace and a single options value are shared by every iteration. Each damaged
  // stream is followed by a good one, so any state left behind by a failure would break the next
  // success.
  update::InflateWorkspace workspace;
  const update::InflateOptions options{.expectedSize = static_cast<std::int64_t>(content.size()),
                                       .expectedCrc = zlibCrc(content),
                                       .workspace = &workspace};
  for (const auto& c : damagedStreams(content)) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // The error messages still use this path to name the download, although no file exists there.
    const auto source = folder.path() / "x.bin.rar";  // never written: the stream is held
    const auto target = folder.write("x.bin", "old client file");
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.stream.data());
    const auto damaged = update::inflateBytes({bytes, c.stream.size()}, source, target, options);
    EXPECT_EQ(damaged.failure, update::InflateFailure::damagedData) << damaged.error;
    EXPECT_NE(damaged.error.find("x.bin.rar"), std::string::npos) << damaged.error;
    EXPECT_EQ(platform::readWholeFile(target), "old client file");
    EXPECT_FALSE(partialFileLeft(folder.path()));

    const auto* next = reinterpret_cast<const unsigned char*>(good.data());
    const auto result = update::inflateBytes({next, good.size()}, source, target, options);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.crc, zlibCrc(content));
    EXPECT_EQ(platform::readWholeFile(target), content);
    // After success, nothing has been created at the source path; only the held bytes were read.
    EXPECT_FALSE(fs::exists(source));
  }
}

// What the list says is checked: a stream that inflates beyond the listed size
// is given up at the first byte past it, and one of another size or CRC-32 is
// not put in place.
TEST(InflateFile, OnlyTheListedSizeAndCrcReplaceTheClientFile) {
  const std::string content = mixedContent();
  const std::uint32_t crc = zlibCrc(content);
  const auto size = static_cast<std::int64_t>(content.size());
  // 64 MiB of zeros deflates at level 9 to a tiny stream. It checks that a size limit stops
  // inflating early rather than after the whole output.
  const std::string bomb(64 << 20, '\0');
  struct Case {
    const char* name;
    std::string stream;
    std::optional<std::int64_t> listedSize;
    std::optional<std::uint32_t> listedCrc;
    // inflatedAtMost caps result.size. For the zeros listed as 10 bytes, the cap is 11: inflating
    // stops at the first byte past the listed size.
    std::string errorHas;  // empty: the file is replaced
    std::int64_t inflatedAtMost;
  } cases[] = {
      {"listed size and CRC", zlibStream(content), size, crc, "", size},
      {"nothing listed", zlibStream(content), std::nullopt, std::nullopt, "", size},
      {"an empty file listed as empty", zlibStream(""), 0, zlibCrc(""), "", 0},
      {"64 MiB of zeros listed as 10 bytes", zlibStream(bomb, 9), 10, zlibCrc(bomb.substr(0, 10)),
       "more than the listed 10 bytes", 11},
      {"one byte more than listed", zlibStream(content), size - 1, crc, "more than the listed", size},
      {"fewer bytes than listed", zlibStream(content), size + 1, crc, "where the list says " + std::to_string(size + 1),
       size},
      {"the listed size, another CRC-32", zlibStream(content), size, crc ^ 1u, "CRC-32", size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto source = folder.write("x.bin.rar", c.stream);
    const auto target = folder.write("x.bin", "old client file");
    // Omitted limits are std::nullopt. Then no size or CRC-32 check applies, and any whole stream
    // replaces the file.
    const auto result = update::inflateFile(source, target, {.expectedSize = c.listedSize, .expectedCrc = c.listedCrc});
    EXPECT_LE(result.size, c.inflatedAtMost) << "inflating stops at the first byte past the listed size";
    if (c.errorHas.empty()) {
      ASSERT_TRUE(result.ok()) << result.error;
      // Compares with the prefix of the content that has the reported size. For the empty case the
      // size is 0 and the prefix is "".
      EXPECT_EQ(platform::readWholeFile(target), content.substr(0, static_cast<std::size_t>(result.size)));
    } else {
      EXPECT_EQ(result.failure, update::InflateFailure::damagedData);
      EXPECT_NE(result.error.find("x.bin.rar"), std::string::npos) << result.error;
      EXPECT_NE(result.error.find(c.errorHas), std::string::npos) << result.error;
      EXPECT_EQ(platform::readWholeFile(target), "old client file");
    }
    std::set<std::string> names;
    // Only the target and the download may remain: no partial file and no other output, whether
    // the case succeeds or fails.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"x.bin", "x.bin.rar"})) << "nothing else is written";
  }
}

// The signed manifest's hash, taken in turn or by a pipeline kept between
// files: only the signed bytes replace the client file, and a file that fails
// leaves nothing behind in the pipeline for the next one.
TEST(InflateFile, OnlyTheSignedContentReplacesTheClientFile) {
  const std::string content = mixedContent();  // several output blocks
  const std::string small = "um arquivo pequeno";
  std::string tampered = content;
  // Flipping one bit keeps the size, so only the content digest can catch this. No size or CRC-32
  // is given in these options.
  tampered[500000] ^= 1;
  // The whole case list runs twice, once with no pipeline and once through this pipeline. The
  // pipeline is kept across all files, so leftover state from a failed file would break a later
  // success.
  checksum::HashPipeline pipeline(update::kInflateOutputBlock);
  struct Case {
    const char* name;
    std::string stream;
    std::string signedContent;
    bool replaced;
  } cases[] = {
      {"the signed content", zlibStream(content), content, true},
      {"other bytes of the same size", zlibStream(tampered), content, false},
      {"a stream cut short", zlibStream(content).substr(0, zlibStream(content).size() / 2), content, false},
      {"a small signed file after failures", zlibStream(small), small, true},
      {"an empty signed file", zlibStream(""), "", true},
      {"the signed content again", zlibStream(content), content, true},
  };
  for (checksum::HashPipeline* through : {static_cast<checksum::HashPipeline*>(nullptr), &pipeline}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (through != nullptr ? ", pipelined" : ", in turn"));
      TempFolder folder;
      const auto source = folder.write("x.bin.rar", c.stream);
      const auto target = folder.write("x.bin", "old client file");
      const auto result = update::inflateFile(
          source, target,
          {.flushToDisk = false, .expectedContent = checksum::digestOf(c.signedContent), .hashPipeline = through});
      if (c.replaced) {
        ASSERT_TRUE(result.ok()) << result.error;
        // EXPECT_TRUE on a comparison avoids printing the 600000-byte content on failure.
        EXPECT_TRUE(platform::readWholeFile(target) == c.signedContent);
      } else {
        EXPECT_EQ(result.failure, update::InflateFailure::damagedData);
        EXPECT_TRUE(platform::readWholeFile(target) == "old client file");
        EXPECT_FALSE(partialFileLeft(folder.path()));
      }
    }
  }
}

TEST(InflateFile, FileFailuresNameTheirFileAndLeaveNothingBehind) {
  // Unlike the other tests, all cases here share one folder. Leftovers from one case would
  // therefore affect the later checks.
  TempFolder folder;
  const auto stream = folder.write("x.rar", zlibStream("data"));
  folder.write("plain.bin", "a file where a folder should be");
  fs::create_directories(folder.path() / "folder.bin" / "inside");
  struct Case {
    const char* name;
    fs::path source, target;
    update::InflateFailure failure;
    std::string fragment;
  } cases[] = {
      {"missing download", folder.path() / "missing.rar", folder.path() / "missing", update::InflateFailure::sourceUnreadable,
       "missing.rar"},
      {"download is a folder", folder.path() / "folder.bin", folder.path() / "y", update::InflateFailure::sourceUnreadable,
       "folder.bin"},
      {"target is a folder", stream, folder.path() / "folder.bin", update::InflateFailure::targetUnwritable, "folder.bin"},
      {"parent is a file", stream, folder.path() / "plain.bin" / "x", update::InflateFailure::targetUnwritable,
       "plain.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = update::inflateFile(c.source, c.target);
    EXPECT_EQ(result.failure, c.failure) << result.error;
    EXPECT_NE(result.error.find(c.fragment), std::string::npos) << result.error;
    EXPECT_NE(result.systemError, 0u);
    EXPECT_FALSE(partialFileLeft(folder.path()));
  }
  // The folder that stood in for a target and the file that stood in for a parent must both
  // survive unchanged, and no target may appear for the missing download.
  EXPECT_TRUE(fs::is_directory(folder.path() / "folder.bin" / "inside"));
  EXPECT_EQ(platform::readWholeFile(folder.path() / "plain.bin"), "a file where a folder should be");
  EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

}  // namespace
