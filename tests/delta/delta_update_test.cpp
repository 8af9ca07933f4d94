// Rebuilding a file from its old version and fetched chunks, over the
// in-memory site: what is fetched, retried and kept, and what a stop leaves.
// Also run under ThreadSanitizer (the chunks arrive on threads of their own).
#include "delta/delta_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "checksum/crc32.h"
#include "delta/chunk_fetch.h"
#include "delta/chunker.h"
#include "delta/packed_index.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "update/inflate_file.h"

namespace {

using testing_support::TempFolder;
const std::string kList = "http://site.test/Lista/";

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string randomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

struct NoEvents : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
};

// A site serving `content`'s index and raw chunks, and a client holding `old`.
struct DeltaCase {
  TempFolder folder;
  fakes::Http http;
  delta::DeltaFile file;
  delta::ChunkIndex index;
  std::vector<std::string> chunkUrls;

  DeltaCase(const std::string& old, const std::string& content) {
    http.blockSize = 8192;
    index.size = content.size();
    index.crc = checksum::crc32Update(0xFFFFFFFFu, content.data(), content.size()) ^ 0xFFFFFFFFu;
    index.hash = checksum::digestOf(content).hash;
    std::uint64_t start = 0;
    for (const std::uint64_t end : delta::chunkCuts(content)) {
      const std::string piece = content.substr(start, end - start);
      const auto hash = checksum::digestOf(piece).hash;
      index.chunks.push_back({end, hash, piece.size(), delta::ChunkCodec::raw});
      chunkUrls.push_back(kList + "Chunks/" + delta::storeName(hash));
      http.serve(chunkUrls.back(), piece);
      start = end;
    }
    const std::string text = delta::formatChunkIndex(index);
    file.index = checksum::digestOf(text).hash;
    http.serve(kList + "Index/" + delta::storeName(file.index) + ".idx", text);
    file.target = file.base = folder.write("pak.bin", old);
    file.size = index.size;
    file.crc = index.crc;
  }
  delta::DeltaSite site(std::size_t parallel = 3) {
    return {http, kList, folder.path() / "cache", parallel, {3, std::chrono::milliseconds(1)}};
  }
  std::size_t chunkGets() {
    std::size_t n = 0;
    for (const auto& url : http.gotten()) n += url.find("/Chunks/") != std::string::npos;
    return n;
  }
};

TEST(DeltaUpdate, RebuildsTheFileFetchingOnlyWhatTheOldOneLacksAndRetriesPassingFailures) {
  const std::string old = randomBytes(1 << 20, 1);
  std::string content = old;
  content.replace(300000, 4096, randomBytes(4096, 2));
  content.insert(700000, randomBytes(1000, 3));
  DeltaCase c(old, content);
  for (auto& [url, resource] : c.http.resources) {
    if (url.find("/Chunks/") != std::string::npos) resource.passingFailures = 1;
  }
  NoEvents events;
  const auto outcome = delta::deltaUpdate(c.file, c.site(), events, {});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(readFile(c.file.target), content);
  EXPECT_GE(outcome.chunksLocal, c.chunkUrls.size() - 4);
  EXPECT_GE(outcome.chunksFetched, 1u);
  EXPECT_LE(outcome.chunksFetched, 4u);
  EXPECT_EQ(c.chunkGets(), 2 * outcome.chunksFetched) << "each missing chunk: one failure, one success";
  EXPECT_LE(c.http.mostInFlight.load(), 3);
  EXPECT_FALSE(std::filesystem::exists(update::partialFilePath(c.file.target)));
}

// A site that publishes packed indices is read in that form alone; one
// without (an older site) answers 404 and its text is read, quietly.
TEST(DeltaUpdate, ReadsThePackedIndexWhereTheSiteHasOneAndTheTextWhereNot) {
  const std::string old = randomBytes(1 << 20, 1);
  std::string content = old;
  content.replace(300000, 4096, randomBytes(4096, 2));
  for (const bool packed : {true, false}) {
    SCOPED_TRACE(packed ? "a site with packed indices" : "a site without");
    DeltaCase c(old, content);
    const std::string name = kList + "Index/" + delta::storeName(c.file.index);
    if (packed) c.http.serve(name + ".packed", delta::packChunkIndex(c.index));
    NoEvents events;
    const auto outcome = delta::deltaUpdate(c.file, c.site(), events, {});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(readFile(c.file.target), content);
    const auto gotten = c.http.gotten();
    EXPECT_EQ(std::count(gotten.begin(), gotten.end(), name + ".packed"), 1);
    EXPECT_EQ(std::count(gotten.begin(), gotten.end(), name + ".idx"), packed ? 0 : 1);
  }
}

// A packed index is checked by the text it unpacks to: one that is not the
// text the catalogue names is refused before any chunk is fetched, and the
// text form does not get a say.
TEST(DeltaUpdate, RefusesAPackedIndexThatIsNotTheNamedText) {
  const std::string old = randomBytes(1 << 20, 1);
  std::string content = old;
  content.replace(300000, 4096, randomBytes(4096, 2));
  struct Case {
    const char* what;
    std::function<std::string(delta::ChunkIndex)> packed;
    std::string errorHas;
  } cases[] = {
      {"another chunk's digest",
       [](delta::ChunkIndex index) {
         index.chunks[0].hash[0] ^= 1;
         return delta::packChunkIndex(index);
       },
       "is not the one named"},
      {"a damaged packed form",
       [](delta::ChunkIndex index) { return delta::packChunkIndex(index).substr(0, 100); },
       "cannot be unpacked"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    DeltaCase c(old, content);
    const std::string name = kList + "Index/" + delta::storeName(c.file.index);
    c.http.serve(name + ".packed", k.packed(c.index));
    NoEvents events;
    const auto outcome = delta::deltaUpdate(c.file, c.site(), events, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(k.errorHas), std::string::npos) << outcome.error;
    EXPECT_EQ(c.chunkGets(), 0u);
    const auto gotten = c.http.gotten();
    EXPECT_EQ(std::count(gotten.begin(), gotten.end(), name + ".idx"), 0);
    EXPECT_EQ(readFile(c.file.target), old);
  }
}

TEST(DeltaUpdate, AStopLeavesTheOldFileAndKeepsTheChunksThatArrived) {
  const std::string old = randomBytes(1 << 20, 4);
  const std::string content = randomBytes(1 << 20, 5);  // nothing in common: every chunk is fetched
  DeltaCase c(old, content);
  // The fourth chunk request waits until the update is stopped.
  std::atomic<int> asked{0};
  c.http.beforeAnswer = [&asked](const std::string& url, std::stop_token stop) {
    if (url.find("/Chunks/") == std::string::npos || ++asked != 4) return;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::stop_source stop;
  std::jthread stopper([&] {
    while (asked < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
  });
  NoEvents events;
  const auto outcome = delta::deltaUpdate(c.file, c.site(1), events, stop.get_token());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(readFile(c.file.target), old);
  EXPECT_FALSE(std::filesystem::exists(update::partialFilePath(c.file.target)));
  // The three chunks that arrived are kept; the next run fetches only the rest.
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(c.folder.path() / "cache")) {
    kept += entry.path().extension() != ".part";
  }
  EXPECT_EQ(kept, 3u);
  c.http.beforeAnswer = nullptr;
  const std::size_t before = c.chunkGets();
  const auto again = delta::deltaUpdate(c.file, c.site(), events, {});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(readFile(c.file.target), content);
  EXPECT_EQ(c.chunkGets() - before, c.chunkUrls.size() - 3);
}

// Once its file is in place, none of the file's chunks stay in the cache: it
// never holds more than the file in work's. A file that is to be fetched
// whole keeps those that arrived, named for the caller to drop once it is in
// place, so that a run which fails there too fetches none of them again.
TEST(DeltaUpdate, TheCacheKeepsNoChunkOfAFileInPlace) {
  for (const bool lastChunkMissing : {false, true}) {
    SCOPED_TRACE(lastChunkMissing);
    const std::string old = randomBytes(1 << 20, 6);
    const std::string content = randomBytes(1 << 20, 7);  // every chunk is fetched
    DeltaCase c(old, content);
    if (lastChunkMissing) c.http.fail(c.chunkUrls.back(), "HTTP error 404 from " + c.chunkUrls.back());
    NoEvents events;
    const auto outcome = delta::deltaUpdate(c.file, c.site(1), events, {});
    EXPECT_EQ(outcome.ok, !lastChunkMissing) << outcome.error;
    EXPECT_EQ(readFile(c.file.target), lastChunkMissing ? old : content);
    EXPECT_EQ(c.chunkGets(), c.chunkUrls.size());
    const auto cache = c.folder.path() / "cache";
    const auto held = static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(cache), {}));
    EXPECT_EQ(held, lastChunkMissing ? c.chunkUrls.size() - 1 : 0u);
    ASSERT_EQ(outcome.chunks.size(), c.chunkUrls.size());
    delta::dropCachedChunks(cache, outcome.chunks);
    EXPECT_TRUE(std::filesystem::is_empty(cache));
  }
}

}  // namespace
