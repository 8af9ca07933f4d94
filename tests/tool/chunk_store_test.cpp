// The chunk store publish writes beside the list: every listed file has an
// index that rebuilds it byte for byte from the store, a republish writes only
// new chunks, and the list and the update files are the same as without it.
#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <map>

#include "checksum/crc32.h"
#include "delta/chunk_index.h"
#include "delta/packed_index.h"
#include "platform/file_text.h"
#include "published_site.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "tool/chunk_store.h"
#include "tool/prune.h"
#include "tool/publisher.h"

namespace {

namespace fs = std::filesystem;
using testing_support::randomBytes;
using testing_support::TempFolder;

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string text(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "registro " + std::to_string(i * 7919 % 100003) + " do mapa;\r\n";
  s.resize(n);
  return s;
}

// Every file under `folder`, by relative path, with its content.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).generic_string()] = platform::readWholeFile(entry.path());
    }
  }
  return files;
}

class ChunkStore : public ::testing::Test {
 protected:
  ChunkStore() : client(root.path() / "client"), site(root.path() / "site"), layout(site) {
    writeFile(client / "game.exe", randomBytes(300000, 1));
    writeFile(client / "data/big.pak", randomBytes(1500000, 2) + text(1000000) + randomBytes(700000, 3));
    writeFile(client / "data/copy.pak", randomBytes(1500000, 2));  // shares chunks with big.pak
    writeFile(client / "empty.dat", "");
    writeFile(client / "A\xC3\xA7\xC3\xA3o/\xC3\xA9.txt", "acentos");
  }

  tool::PublishOptions options(const fs::path& to) const {
    tool::PublishOptions o;
    o.clientFolder = client;
    o.siteFolder = to;
    o.jobs = 2;
    return o;
  }

  // Rebuilds every listed file from its index and the store and compares it
  // with the list and with the client; returns the indices by list path.
  std::map<std::string, delta::ChunkIndex> expectStoreRebuildsClient() const {
    const auto list = testing_support::listedFiles(platform::readWholeFile(layout.list));
    const auto catalogue = delta::parseIndexCatalogue(platform::readWholeFile(layout.indexCatalogue), list.size());
    EXPECT_TRUE(catalogue);
    if (!catalogue) return {};
    EXPECT_EQ(catalogue->size(), list.size());
    std::map<std::string, delta::ChunkIndex> indices;
    for (const auto& entry : *catalogue) {
      SCOPED_TRACE(entry.path);
      const std::string indexText = platform::readWholeFile(
          tool::indexPath({layout.chunkFolder, layout.indexFolder, {}}, entry.index));
      EXPECT_EQ(checksum::digestOf(indexText).hash, entry.index) << "the index is named by its hash";
      const auto unpacked = delta::unpackChunkIndex(
          platform::readWholeFile(tool::packedIndexPath({layout.chunkFolder, layout.indexFolder, {}}, entry.index)),
          UINT32_MAX);
      EXPECT_EQ(unpacked.text, indexText) << "the packed form beside it: " << unpacked.error;
      const auto parsed = delta::parseChunkIndex(indexText, UINT32_MAX);
      EXPECT_TRUE(parsed.index) << parsed.error;
      if (!parsed.index) continue;
      const auto listed = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.path == entry.path; });
      EXPECT_NE(listed, list.end());
      if (listed == list.end()) continue;
      EXPECT_EQ(std::to_string(parsed.index->size), listed->size);
      EXPECT_EQ(checksum::crcHex(parsed.index->crc), listed->crc);
      std::string rebuilt;
      for (const auto& chunk : parsed.index->chunks) {
        const std::string stored = platform::readWholeFile(layout.chunkFolder / delta::storeName(chunk.hash));
        EXPECT_EQ(stored.size(), chunk.storedSize);
        std::string bytes = stored;
        if (chunk.codec == delta::ChunkCodec::zstd) {
          bytes.assign(chunk.end - rebuilt.size(), '\0');
          const std::size_t got = ZSTD_decompress(bytes.data(), bytes.size(), stored.data(), stored.size());
          EXPECT_EQ(got, bytes.size()) << (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short");
        }
        EXPECT_EQ(checksum::digestOf(bytes).hash, chunk.hash);
        rebuilt += bytes;
      }
      const std::string relative = entry.path.substr(0, entry.path.size() - 4);
      EXPECT_EQ(rebuilt, platform::readWholeFile(platform::clientPath(client, relative)));
      EXPECT_EQ(checksum::digestOf(rebuilt).hash, parsed.index->hash);
      indices[entry.path] = *parsed.index;
    }
    return indices;
  }

  TempFolder root;
  fs::path client;
  fs::path site;
  tool::SiteLayout layout;
};

TEST_F(ChunkStore, EveryListedFileRebuildsFromItsIndex) {
  const auto report = tool::publish(options(site));
  const auto indices = expectStoreRebuildsClient();
  ASSERT_EQ(indices.size(), 5u);
  // Text compresses, random bytes are kept raw; shared chunks are stored once.
  std::map<delta::ChunkCodec, int> codecs;
  std::set<checksum::ContentHash> distinct;
  std::size_t chunks = 0;
  for (const auto& [path, index] : indices) {
    for (const auto& c : index.chunks) {
      ++codecs[c.codec];
      distinct.insert(c.hash);
      ++chunks;
    }
  }
  EXPECT_GT(codecs[delta::ChunkCodec::zstd], 0);
  EXPECT_GT(codecs[delta::ChunkCodec::raw], 0);
  EXPECT_LT(distinct.size(), chunks);
  // Two threads may both write a chunk they share at once: same bytes, renamed over each other.
  EXPECT_GE(report.chunksWritten, distinct.size());
  std::size_t stored = 0;
  for (const auto& entry : fs::recursive_directory_iterator(layout.chunkFolder)) stored += entry.is_regular_file();
  EXPECT_EQ(stored, distinct.size()) << "one file per chunk, no temporaries";
}

TEST_F(ChunkStore, ListAndUpdateFilesAreTheSameWithoutIt) {
  tool::publish(options(site));
  auto without = options(root.path() / "plain");
  without.chunks = false;
  tool::publish(without);
  auto withStore = filesUnder(layout.listFolder);
  std::erase_if(withStore, [](const auto& f) {
    return f.first.starts_with("Chunks/") || f.first.starts_with("Index/") || f.first == "Indices.txt";
  });
  EXPECT_EQ(withStore, filesUnder(root.path() / "plain/Lista"));
  EXPECT_FALSE(fs::exists(root.path() / "plain/Lista/Chunks"));
}

TEST_F(ChunkStore, RepublishingWritesOnlyNewChunks) {
  tool::publish(options(site));
  const auto first = expectStoreRebuildsClient();

  // Nothing changed: nothing new in the store.
  EXPECT_EQ(tool::publish(options(site)).chunksWritten, 0u);

  // 1 KiB inserted into the large file: at most the chunks beside the edit are new.
  std::string big = platform::readWholeFile(client / "data/big.pak");
  big.insert(800000, randomBytes(1024, 9));
  writeFile(client / "data/big.pak", big);
  fs::last_write_time(client / "data/big.pak", fs::last_write_time(client / "game.exe") + std::chrono::seconds(5));
  const auto report = tool::publish(options(site));
  EXPECT_EQ(report.compressed, 1u);
  EXPECT_GE(report.chunksWritten, 1u);
  EXPECT_LE(report.chunksWritten, 3u);
  const auto second = expectStoreRebuildsClient();
  EXPECT_EQ(second.at("game.exe.rar"), first.at("game.exe.rar"));

  // A catalogue that cannot be read: every file is chunked again, and the
  // store already holds every chunk.
  writeFile(layout.indexCatalogue, "garbage\n");
  const auto again = tool::publish(options(site));
  EXPECT_EQ(again.compressed, 5u);
  EXPECT_EQ(again.chunksWritten, 0u);
  expectStoreRebuildsClient();
}

TEST_F(ChunkStore, PublishingWithoutChunksRemovesTheCatalogue) {
  tool::publish(options(site));
  ASSERT_TRUE(fs::exists(layout.indexCatalogue));
  auto without = options(site);
  without.chunks = false;
  tool::publish(without);
  EXPECT_FALSE(fs::exists(layout.indexCatalogue));
  // Back with chunks: the files kept since are chunked again, since no catalogue names their index.
  const auto report = tool::publish(options(site));
  EXPECT_EQ(report.compressed, 5u);
  expectStoreRebuildsClient();
}

// Every chunk and index file in the store.
std::set<std::string> storeFiles(const tool::SiteLayout& layout) {
  std::set<std::string> files;
  for (const auto& folder : {layout.chunkFolder, layout.indexFolder}) {
    for (const auto& [name, content] : filesUnder(folder)) files.insert(folder.filename().string() + "/" + name);
  }
  return files;
}

// A site published before packed indices gets them with its next publish,
// for the files it reuses too.
TEST_F(ChunkStore, ARepublishPacksTheIndicesItReuses) {
  tool::publish(options(site));
  std::size_t removed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(layout.indexFolder)) {
    if (entry.path().extension() == ".packed") removed += fs::remove(entry.path());
  }
  ASSERT_EQ(removed, 5u);
  const auto report = tool::publish(options(site));
  EXPECT_EQ(report.reused, 5u);
  expectStoreRebuildsClient();
}

TEST_F(ChunkStore, PruneKeepsWhatTheLastPublishesName) {
  // Three publishes, each with a changed game.exe.
  std::vector<std::set<std::string>> after;
  for (unsigned version = 0; version < 3; ++version) {
    writeFile(client / "game.exe", randomBytes(300000, 100 + version));
    const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(10 * version + 10);
    fs::last_write_time(client / "game.exe", later);
    tool::publish(options(site));
    after.push_back(storeFiles(layout));
  }
  ASSERT_LT(after[0].size(), after[2].size());

  // An index the kept publishes name that cannot be read: nothing goes.
  const auto current = delta::parseIndexCatalogue(platform::readWholeFile(layout.indexCatalogue), 100);
  ASSERT_TRUE(current && !current->empty());
  const fs::path index = tool::indexPath({layout.chunkFolder, layout.indexFolder, {}}, current->front().index);
  const std::string good = platform::readWholeFile(index);
  writeFile(index, good.substr(0, good.size() / 2));
  EXPECT_THROW(tool::prune(site, 2), tool::ToolError);
  EXPECT_EQ(storeFiles(layout), after[2]);
  writeFile(index, good);

  // Keep 2: the first publish's own game.exe goes; the other files, unchanged, stay.
  const auto two = tool::prune(site, 2);
  EXPECT_EQ(two.keptPublishes, 2u);
  EXPECT_EQ(two.cataloguesRemoved, 1u);
  EXPECT_GT(two.chunksRemoved, 0u);
  EXPECT_EQ(two.indicesRemoved, 2u) << "game.exe's index and its packed form";
  std::set<std::string> expected;
  std::set_difference(after[2].begin(), after[2].end(), after[0].begin(), after[0].end(),
                      std::inserter(expected, expected.begin()));
  const auto left = storeFiles(layout);
  for (const auto& name : expected) EXPECT_TRUE(left.contains(name)) << name << " of the last two publishes went";
  EXPECT_LT(left.size(), after[2].size());
  expectStoreRebuildsClient();

  // Keep 1: only what the current catalogue names; pruning again removes nothing.
  tool::prune(site, 1);
  expectStoreRebuildsClient();
  const auto again = tool::prune(site, 1);
  EXPECT_EQ(again.chunksRemoved + again.indicesRemoved + again.cataloguesRemoved, 0u);
  EXPECT_THROW(tool::prune(site, 0), tool::ToolError);
}

}  // namespace
