// launcher-tool update against a site with a chunk store: a client whose large
// file changed in a few places fetches only the changed chunks, gets the new
// file byte for byte, falls back to the whole file on a hostile store, and
// resumes an interrupted update without fetching a chunk twice.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checksum/content_hash.h"
#include "delta/chunk_index.h"
#include "file_contents.h"
#include "support/site_server.h"
#include "support/temp_folder.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::readFile;
using testing_support::writeFile;

// An archive-like content: runs of text, of random bytes and of repeated blocks.
std::string archiveLike(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string out;
  out.reserve(size);
  const std::string words[] = {"espada ", "escudo ", "mapa ", "castelo ", "dragao ", "ouro ", "\r\n"};
  while (out.size() < size) {
    switch (random() % 3) {
      case 0:
        for (int i = 0; i < 3000; ++i) out += words[random() % 7];
        break;
      case 1:
        for (int i = 0; i < 8192; ++i) out += static_cast<char>(random());
        break;
      default: {
        std::string block(512, '\0');
        for (char& c : block) c = static_cast<char>(random());
        for (int i = 0; i < 40; ++i) out += block;
      }
    }
  }
  out.resize(size);
  return out;
}

std::string randomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

constexpr std::size_t kSize = 8 << 20;
constexpr std::uint64_t kAverageChunk = 64 << 10;

// Ten places spread over the file.
std::size_t place(std::size_t i, std::size_t size) { return (i * 2 + 1) * size / 21; }

struct Edit {
  std::string name;
  std::function<std::string(std::string)> apply;
  std::uint64_t changedBytes;
  std::uint64_t fetchedAtMost;  // index and chunk bodies
};

std::vector<Edit> edits() {
  const std::uint64_t tenEdits = 10 * 2 * kAverageChunk + 64 * 1024;  // two average chunks per edit, and the index
  return {
      {"ten_overwrites_of_4_KiB",
       [](std::string s) {
         for (std::size_t i = 0; i < 10; ++i) s.replace(place(i, s.size()), 4096, randomBytes(4096, 100 + i));
         return s;
       },
       40960, tenEdits},
      {"ten_insertions_of_1_KiB",
       [](std::string s) {
         for (std::size_t i = 10; i-- > 0;) s.insert(place(i, s.size()), randomBytes(1024, 200 + i));
         return s;
       },
       10240, tenEdits},
      {"ten_deletions_of_1_KiB",
       [](std::string s) {
         for (std::size_t i = 10; i-- > 0;) s.erase(place(i, s.size()), 1024);
         return s;
       },
       10240, tenEdits},
      {"one_MiB_appended", [](std::string s) { return s + randomBytes(1 << 20, 300); }, 1 << 20,
       (1 << 20) + 2 * kAverageChunk + 64 * 1024},
      {"a_block_of_1_MiB_moved",
       [](std::string s) {
         const std::string block = s.substr(s.size() / 8, 1 << 20);
         s.erase(s.size() / 8, 1 << 20);
         s.insert(s.size() * 3 / 4, block);
         return s;
       },
       2 << 20, 6 * kAverageChunk + 64 * 1024},
  };
}

void PrintTo(const Edit& e, std::ostream* out) { *out << e.name; }

struct Request {
  std::string target;
  int status = 0;
  std::uint64_t bytes = 0;
};

std::vector<Request> requests(const std::string& log) {
  std::vector<Request> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string method;
    Request r;
    if (fields >> method >> r.target >> r.status >> r.bytes && method == "GET") out.push_back(r);
  }
  return out;
}

std::uint64_t bytesUnder(const std::vector<Request>& log, const std::string& prefix, std::size_t* count = nullptr) {
  std::uint64_t bytes = 0;
  for (const Request& r : log) {
    if (r.target.starts_with(prefix)) {
      bytes += r.bytes;
      if (count) ++*count;
    }
  }
  return bytes;
}

// A published site, a client holding the old version, the site's server.
class DeltaSite {
 public:
  // With `sign`, publish signs with a key of its own, whose public half is publicKey().
  DeltaSite(const std::string& oldContent, const std::string& newContent, bool sign = false) {
    writeFile(source() / "data" / "pak0.bin", newContent);
    writeFile(source() / "readme.txt", "leia-me\r\n");
    std::vector<std::string> publish = {"publish", source().string(), site().string()};
    if (sign) {
      const fs::path key = root_.path() / "operator.key";
      const auto keygen = runTool({"keygen", key.string()});
      EXPECT_EQ(keygen.exitCode, 0) << keygen.err;
      publicKey_ = keygen.out.substr(0, keygen.out.find('\n'));
      publish.insert(publish.end(), {"--sign", key.string()});
    }
    const auto run = runTool(publish);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    writeFile(site() / "launcher" / "config.txt",
              "game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n");
    writeFile(client() / "data" / "pak0.bin", oldContent);
    writeFile(client() / "readme.txt", "leia-me\r\n");
  }
  const std::string& publicKey() const { return publicKey_; }
  fs::path source() const { return root_.path() / "source"; }
  fs::path site() const { return root_.path() / "site"; }
  fs::path client() const { return root_.path() / "client"; }
  fs::path lista() const { return site() / "Lista"; }

  // The index the catalogue names for the large file.
  fs::path indexFile() const {
    const std::string catalogue = readFile(lista() / "Indices.txt");
    const auto entries = delta::parseIndexCatalogue(catalogue, 10);
    for (const auto& e : *entries) {
      if (e.path == "data\\pak0.bin.rar") return lista() / "Index" / (delta::storeName(e.index) + ".idx");
    }
    ADD_FAILURE() << "no index for the large file";
    return {};
  }
  // Its packed form beside it.
  fs::path packedIndexFile() const {
    fs::path packed = indexFile();
    packed.replace_extension(".packed");
    return packed;
  }
  delta::ChunkIndex index() const { return *delta::parseChunkIndex(readFile(indexFile()), 1ull << 40).index; }
  // Serves `index` for the large file: stored under its own name, the catalogue pointing at it.
  void serveIndex(const delta::ChunkIndex& index) const {
    const std::string text = delta::formatChunkIndex(index);
    const auto hash = checksum::digestOf(text).hash;
    writeFile(lista() / "Index" / (delta::storeName(hash) + ".idx"), text);
    std::string catalogue = readFile(lista() / "Indices.txt");
    const std::string old = checksum::hashHex(checksum::digestOf(readFile(indexFile())).hash);
    catalogue.replace(catalogue.find(old), old.size(), checksum::hashHex(hash));
    writeFile(lista() / "Indices.txt", catalogue);
  }
  fs::path chunkFile(const checksum::ContentHash& hash) const { return lista() / "Chunks" / delta::storeName(hash); }

  struct Run {
    testing_support::ToolRun tool;
    std::vector<Request> log;
  };
  Run update(std::vector<std::string> extra = {}) {
    testing_support::SiteServer::Options options;
    const fs::path logFile = root_.path() / ("site" + std::to_string(runs_++) + ".log");
    options.stderrFile = logFile;
    testing_support::SiteServer server(site(), options);
    auto protect = runTool({"protect", server.hostPort(), "-o", (client() / "protect.dat").string()});
    EXPECT_EQ(protect.exitCode, 0) << protect.err;
    std::vector<std::string> args = {"update", client().string(), "--timeout", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    Run run;
    run.tool = runTool(args, {}, std::chrono::seconds(90));
    EXPECT_FALSE(run.tool.timedOut);
    EXPECT_EQ(server.stop(), 0);
    run.log = requests(readFile(logFile));
    return run;
  }

  void expectNoLeftovers() const {
    for (const auto& item : fs::recursive_directory_iterator(client())) {
      EXPECT_EQ(item.path().string().find(".~partial"), std::string::npos) << item.path();
    }
  }

 private:
  TempFolder root_;
  std::string publicKey_;
  int runs_ = 0;
};

class DeltaEdits : public testing::TestWithParam<Edit> {};

TEST_P(DeltaEdits, FetchOnlyTheChangedChunksAndEndByteForByte) {
  const Edit& edit = GetParam();
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edit.apply(before);
  DeltaSite s(before, after);
  const auto run = s.update();
  ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err << run.tool.out;
  EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
  EXPECT_NE(run.tool.out.find("1 of them by changed chunks"), std::string::npos) << run.tool.out;
  s.expectNoLeftovers();
  EXPECT_FALSE(fs::exists(s.client() / "launcher-chunks.~partial")) << "the cache goes once the client is current";

  std::size_t chunkRequests = 0;
  const std::uint64_t fetched = bytesUnder(run.log, "/Lista/Chunks/", &chunkRequests) +
                                bytesUnder(run.log, "/Lista/Index/") + bytesUnder(run.log, "/Lista/Indices.txt");
  EXPECT_EQ(bytesUnder(run.log, "/Lista/Update/data/"), 0u) << "the large file is not fetched whole";
  EXPECT_LE(fetched, edit.fetchedAtMost) << chunkRequests << " chunk requests for " << edit.changedBytes
                                         << " changed bytes";
  EXPECT_LE(chunkRequests, s.index().chunks.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeltaEdits, testing::ValuesIn(edits()),
                         [](const auto& param) { return param.param.name; });

std::size_t requestsOf(const std::vector<Request>& log, const fs::path& file, int status) {
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const Request& r) {
    return r.target.ends_with(file.filename().string()) && r.status == status;
  }));
}

// Publish writes each index in both forms. A client reads the packed one
// alone; against a site published before packed indices (none beside the
// text) it reads the text after a 404, and nothing says it failed.
TEST(DeltaUpdate, ReadsThePackedIndexAndFallsBackQuietlyToTheText) {
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edits()[0].apply(before);
  for (const bool olderSite : {false, true}) {
    SCOPED_TRACE(olderSite ? "an older site: text indices alone" : "a site with packed indices");
    DeltaSite s(before, after);
    ASSERT_TRUE(fs::is_regular_file(s.packedIndexFile()));
    if (olderSite) {
      for (const auto& item : fs::recursive_directory_iterator(s.lista() / "Index")) {
        if (item.path().extension() == ".packed") fs::remove(item.path());
      }
    }
    const fs::path supportLog = s.site().parent_path() / "support.log";
    const auto run = s.update({"--log", supportLog.string()});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err << run.tool.out;
    EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
    EXPECT_NE(run.tool.out.find("1 of them by changed chunks"), std::string::npos) << run.tool.out;
    const std::string logged = readFile(supportLog);
    EXPECT_FALSE(logged.empty());
    for (const std::string& said : {run.tool.err, logged}) {
      EXPECT_EQ(said.find("fetched whole"), std::string::npos) << said;
      // The status as a number of its own: the temporary folder's name is digits too.
      EXPECT_FALSE(std::regex_search(said, std::regex("(^|[^0-9])404([^0-9]|$)")))
          << "an older site's 404 is no failure: " << said;
      EXPECT_EQ(said.find("HTTP error"), std::string::npos) << said;
    }
    EXPECT_EQ(requestsOf(run.log, s.packedIndexFile(), olderSite ? 404 : 200), 1u);
    EXPECT_EQ(requestsOf(run.log, s.indexFile(), 200), olderSite ? 1u : 0u);
    if (!olderSite) {
      EXPECT_LT(bytesUnder(run.log, "/Lista/Index/") * 2, fs::file_size(s.indexFile()));
    }
  }
}

// What a launcher that knows only text indices reads from a site that also
// publishes packed ones: the catalogue and, under the name it gives, the text.
TEST(DeltaUpdate, AnOlderClientStillReadsTheTextIndexFromANewerSite) {
  const std::string before = archiveLike(kSize, 7);
  DeltaSite s(before, edits()[0].apply(before));
  testing_support::SiteServer server(s.site());
  httplib::Client http(server.host(), server.port());
  const auto catalogue = http.Get("/Lista/Indices.txt");
  ASSERT_TRUE(catalogue && catalogue->status == 200);
  const auto entries = delta::parseIndexCatalogue(catalogue->body, 10);
  ASSERT_TRUE(entries);
  std::size_t read = 0;
  for (const auto& entry : *entries) {
    const auto index = http.Get("/Lista/Index/" + delta::storeName(entry.index) + ".idx");
    ASSERT_TRUE(index && index->status == 200) << entry.path;
    EXPECT_EQ(checksum::digestOf(index->body).hash, entry.index) << entry.path;
    const auto parsed = delta::parseChunkIndex(index->body, 1ull << 40);
    EXPECT_TRUE(parsed.index) << entry.path << ": " << parsed.error;
    ++read;
  }
  EXPECT_GE(read, 1u);
  EXPECT_EQ(server.stop(), 0);
}

TEST(DeltaUpdate, WithoutDeltaTheFileIsFetchedWholeAsBefore) {
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edits()[0].apply(before);
  DeltaSite s(before, after);
  const auto run = s.update({"--no-delta"});
  ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err;
  EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
  EXPECT_GT(bytesUnder(run.log, "/Lista/Update/data/pak0.bin.rar"), 0u);
  EXPECT_EQ(bytesUnder(run.log, "/Lista/Chunks/") + bytesUnder(run.log, "/Lista/Index") , 0u);
}

// What a hostile or broken store does to the site after publishing.
struct Hostile {
  std::string name;
  std::function<void(DeltaSite&)> alter;
  std::string noteHas;
};

// The first (or the last) chunk of the new file the old one lacks.
delta::IndexedChunk changedChunk(const DeltaSite& s, const std::string& before, bool last = false) {
  const auto index = s.index();
  const std::string now = readFile(s.source() / "data" / "pak0.bin");
  std::uint64_t start = 0;
  std::optional<delta::IndexedChunk> found;
  for (const auto& chunk : index.chunks) {
    if (before.find(now.substr(start, chunk.end - start)) == std::string::npos) {
      found = chunk;
      if (!last) break;
    }
    start = chunk.end;
  }
  if (!found) ADD_FAILURE() << "no changed chunk";
  return found.value_or(delta::IndexedChunk{});
}

std::vector<Hostile> hostileSites() {
  return {
      {"a_chunk_with_another_content",
       [](DeltaSite& s) {
         const auto chunk = changedChunk(s, archiveLike(kSize, 7));
         std::string stored = readFile(s.chunkFile(chunk.hash));
         stored[stored.size() / 2] ^= 0x55;
         writeFile(s.chunkFile(chunk.hash), stored);
       },
       "is wrong"},
      {"a_missing_chunk",
       [](DeltaSite& s) { fs::remove(s.chunkFile(changedChunk(s, archiveLike(kSize, 7)).hash)); }, "404"},
      {"an_endless_chunk",
       [](DeltaSite& s) {
         writeFile(s.chunkFile(changedChunk(s, archiveLike(kSize, 7)).hash), std::string(64 << 20, 'x'));
       },
       "longer than its index says"},
      {"a_truncated_index",
       [](DeltaSite& s) {
         // A site without packed indices, whose text index is cut short.
         fs::remove(s.packedIndexFile());
         const std::string text = readFile(s.indexFile());
         writeFile(s.indexFile(), text.substr(0, text.size() / 2));
       },
       "is not the one named"},
      {"a_truncated_packed_index",
       [](DeltaSite& s) {
         const std::string packed = readFile(s.packedIndexFile());
         writeFile(s.packedIndexFile(), packed.substr(0, packed.size() / 2));
       },
       "cannot be unpacked"},
      {"an_index_claiming_more_than_the_list",
       [](DeltaSite& s) {
         // A consistent index under its own name, for a file larger than listed.
         auto index = s.index();
         index.size += 1;
         index.chunks.back().end += 1;
         s.serveIndex(index);
       },
       "cannot be read"},
      {"an_index_of_another_file",
       [](DeltaSite& s) {
         // A consistent index whose file is not the listed one (another CRC-32).
         delta::ChunkIndex index = s.index();
         index.crc ^= 1;
         s.serveIndex(index);
       },
       "another file than the list"},
  };
}

void PrintTo(const Hostile& h, std::ostream* out) { *out << h.name; }

class HostileStore : public testing::TestWithParam<Hostile> {};

TEST_P(HostileStore, FallsBackToTheWholeFileAndWritesNoWrongByte) {
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edits()[0].apply(before);
  DeltaSite s(before, after);
  GetParam().alter(s);
  const auto run = s.update();
  ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err << run.tool.out;
  EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
  EXPECT_NE(run.tool.err.find("fetched whole"), std::string::npos) << run.tool.err;
  EXPECT_NE(run.tool.err.find(GetParam().noteHas), std::string::npos) << run.tool.err;
  EXPECT_NE(run.tool.out.find("1 fetched whole after a failed delta"), std::string::npos) << run.tool.out;
  EXPECT_GT(bytesUnder(run.log, "/Lista/Update/data/pak0.bin.rar"), 0u);
  s.expectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Sites, HostileStore, testing::ValuesIn(hostileSites()),
                         [](const auto& param) { return param.param.name; });

// Pinned to the operator's key, the client takes an index only for the file
// the signed manifest names: one that describes another file is refused
// before any chunk is fetched.
TEST(DeltaUpdate, APinnedClientTakesChunksOnlyForTheSignedFile) {
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edits()[0].apply(before);
  for (const bool forged : {false, true}) {
    SCOPED_TRACE(forged ? "an index of another file" : "the published index");
    DeltaSite s(before, after, true);
    if (forged) {
      // Size and CRC-32 as listed, another SHA-256: what someone on the path could serve.
      delta::ChunkIndex index = s.index();
      index.hash[0] ^= 1;
      s.serveIndex(index);
    }
    const auto run = s.update({"--public-key", s.publicKey()});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err << run.tool.out;
    EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
    if (forged) {
      EXPECT_NE(run.tool.err.find("another file than the signed manifest"), std::string::npos) << run.tool.err;
      EXPECT_EQ(bytesUnder(run.log, "/Lista/Chunks/"), 0u) << "no chunk of a refused index is fetched";
      EXPECT_GT(bytesUnder(run.log, "/Lista/Update/data/pak0.bin.rar"), 0u);
    } else {
      EXPECT_NE(run.tool.out.find("1 of them by changed chunks"), std::string::npos) << run.tool.out;
      EXPECT_EQ(bytesUnder(run.log, "/Lista/Update/data/"), 0u);
    }
  }
}

// A file moved or renamed inside the client costs no download: the file of
// the same size the client already holds gives its chunks.
TEST(DeltaUpdate, AMovedFileIsBuiltFromTheFileItWas) {
  const std::string before = archiveLike(kSize, 7);
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "moved and overwritten in places" : "moved");
    const std::string after = edited ? edits()[0].apply(before) : before;
    DeltaSite s(before, after);
    // The new version has the file in another folder under another name.
    fs::create_directories(s.source() / "maps");
    fs::rename(s.source() / "data" / "pak0.bin", s.source() / "maps" / "world.bin");
    const auto publish = runTool({"publish", s.source().string(), s.site().string()});
    ASSERT_EQ(publish.exitCode, 0) << publish.err;

    const auto run = s.update();
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err << run.tool.out;
    EXPECT_EQ(readFile(s.client() / "maps" / "world.bin"), after);
    EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), before) << "a file the list no longer names stays";
    EXPECT_EQ(bytesUnder(run.log, "/Lista/Update/maps/"), 0u) << "the file is not fetched whole";
    std::size_t chunkRequests = 0;
    bytesUnder(run.log, "/Lista/Chunks/", &chunkRequests);
    if (edited) {
      EXPECT_LE(chunkRequests, 20u);
    } else {
      EXPECT_EQ(chunkRequests, 0u);
    }
    s.expectNoLeftovers();
  }
}

// The chunker's parameters travel in the index: a site published with
// larger chunks is cut by the client alike.
TEST(DeltaUpdate, TheIndexsChunkSizesAreTheOnesTheClientCutsWith) {
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edits()[1].apply(before);
  DeltaSite s(before, after);
  const auto publish = runTool({"publish", s.source().string(), s.site().string(), "--recompress",
                                "--chunk-average", "131072"});
  ASSERT_EQ(publish.exitCode, 0) << publish.err;
  const auto index = s.index();
  EXPECT_EQ(index.params.avgSize, 131072u);
  EXPECT_EQ(index.params.minSize, 32768u);
  EXPECT_EQ(index.params.maxSize, 524288u);
  const auto run = s.update();
  ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err;
  EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
  EXPECT_NE(run.tool.out.find("1 of them by changed chunks"), std::string::npos) << run.tool.out;
  EXPECT_LE(bytesUnder(run.log, "/Lista/Chunks/"), 10 * 2 * 131072u);
}

TEST(DeltaUpdate, AnInterruptedUpdateFetchesNoChunkTwice) {
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edits()[1].apply(before);
  DeltaSite s(before, after);
  // The first run breaks off: the last changed chunk and the whole file are missing.
  const auto missing = changedChunk(s, before, true);
  const std::string kept = readFile(s.chunkFile(missing.hash));
  fs::remove(s.chunkFile(missing.hash));
  const std::string whole = readFile(s.lista() / "Update" / "data" / "pak0.bin.rar");
  fs::remove(s.lista() / "Update" / "data" / "pak0.bin.rar");
  const auto first = s.update({"--parallel", "1"});
  EXPECT_EQ(first.tool.exitCode, 1) << first.tool.out;
  EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), before) << "the old file stays until the new one is whole";

  writeFile(s.chunkFile(missing.hash), kept);
  writeFile(s.lista() / "Update" / "data" / "pak0.bin.rar", whole);
  const auto second = s.update();
  ASSERT_EQ(second.tool.exitCode, 0) << second.tool.err;
  EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
  std::set<std::string> fetchedFirst;
  for (const Request& r : first.log) {
    if (r.target.starts_with("/Lista/Chunks/") && r.status == 200) fetchedFirst.insert(r.target);
  }
  EXPECT_FALSE(fetchedFirst.empty());
  std::size_t chunkRequests = 0;
  for (const Request& r : second.log) {
    if (!r.target.starts_with("/Lista/Chunks/")) continue;
    ++chunkRequests;
    EXPECT_EQ(fetchedFirst.count(r.target), 0u) << r.target << " fetched again";
  }
  EXPECT_GE(chunkRequests, 1u);
  EXPECT_EQ(bytesUnder(second.log, "/Lista/Update/"), 0u);
  EXPECT_FALSE(fs::exists(s.client() / "launcher-chunks.~partial"));
}

}  // namespace

namespace {

// A whole-file download an earlier run broke off goes on with a byte range;
// one left by another publish is fetched whole again, and nothing wrong lands.
TEST(WholeFileResume, ABrokenOffDownloadGoesOnWhereItEnded) {
  const std::string before = archiveLike(kSize, 7);
  const std::string after = edits()[0].apply(before);
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "a download of another publish" : "a download broken off");
    DeltaSite s(before, after);
    const std::string served = readFile(s.lista() / "Update" / "data" / "pak0.bin.rar");
    // A stale download: the beginning of another file's stream, as long as half of this one.
    const std::string left = stale ? readFile(s.lista() / "Update" / "readme.txt.rar") + randomBytes(served.size() / 2, 9)
                                   : served.substr(0, served.size() / 2);
    writeFile(s.client() / "data" / "pak0.bin.rar", left);
    const auto run = s.update({"--no-delta"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.err;
    EXPECT_EQ(readFile(s.client() / "data" / "pak0.bin"), after);
    EXPECT_FALSE(fs::exists(s.client() / "data" / "pak0.bin.rar"));
    const std::uint64_t fetched = bytesUnder(run.log, "/Lista/Update/data/pak0.bin.rar");
    if (stale) {
      EXPECT_GT(fetched, served.size()) << "the rest, then the whole file";
    } else {
      EXPECT_LT(fetched, served.size() / 2 + 4096) << "only the rest";
    }
  }
}

}  // namespace
