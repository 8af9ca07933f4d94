#include "delta/delta_update.h"

#include <fstream>
#include <unordered_set>
#include <vector>

#include "checksum/crc32.h"
#include "delta/chunk_codec.h"
#include "delta/chunk_fetch.h"
#include "delta/local_chunks.h"
#include "delta/packed_index.h"
#include "platform/file_writer.h"
#include "update/inflate_file.h"

namespace delta {

namespace {

class DeltaFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index's text, kept while it stays within what an index of the file can be.
class IndexBody : public platform::ResponseSink {
 public:
  explicit IndexBody(std::uint64_t limit) : limit_(limit) {}
  void start(std::int64_t) override { text_.clear(); }
  void write(const void* data, std::size_t size) override {
    received += size;
    if (text_.size() + size > limit_) throw platform::HttpError("The chunk index is longer than the file needs.");
    text_.append(static_cast<const char*>(data), size);
  }
  const std::string& text() const { return text_; }
  std::uint64_t received = 0;

 private:
  std::uint64_t limit_;
  std::string text_;
};

struct NoEvents : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
};

// Fetches `url` into `body`, trying passing failures again as the site's policy says.
void fetchIndexBody(const std::string& url, IndexBody& body, const DeltaSite& site, DeltaOutcome& outcome,
                    std::stop_token stop) {
  NoEvents none;
  for (int attempt = 0;; ++attempt) {
    ++outcome.requests;
    try {
      site.http.get(url, body, none, stop);
      break;
    } catch (const platform::HttpError& e) {
      outcome.fetchedBytes += body.received;
      body.received = 0;
      if (!e.passing() || attempt >= site.retry.retries || stop.stop_requested()) throw;
    }
  }
  outcome.fetchedBytes += body.received;
}

// The index's text: unpacked from its packed form, or, from a site that
// publishes none (it answers with a 4xx), fetched as text.
std::string fetchIndexText(const DeltaFile& file, const DeltaSite& site, DeltaOutcome& outcome,
                           std::stop_token stop, std::string& url) {
  // The smallest chunks an index may declare bound the text before the
  // index's own parameters are known; the packed form is always shorter.
  ChunkerParams smallest;
  smallest.minSize = kSmallestIndexedMinimum;
  const std::uint64_t limit = indexTextLimit(file.size, smallest);
  const std::string name = site.listUrl + std::string(kIndexFolder) + storeName(file.index);
  url = name + std::string(kPackedIndexSuffix);
  IndexBody packed(limit);
  try {
    fetchIndexBody(url, packed, site, outcome, stop);
    IndexUnpack unpacked = unpackChunkIndex(packed.text(), file.size);
    if (!unpacked.text) throw DeltaFailure("the index " + url + " cannot be unpacked: " + unpacked.error);
    return std::move(*unpacked.text);
  } catch (const platform::HttpError& e) {
    if (e.status() < 400 || e.status() >= 500 || stop.stop_requested()) throw;
  }
  url = name + ".idx";
  IndexBody text(limit);
  fetchIndexBody(url, text, site, outcome, stop);
  return text.text();
}

ChunkIndex fetchIndex(const DeltaFile& file, const DeltaSite& site, DeltaOutcome& outcome, std::stop_token stop) {
  std::string url;
  const std::string text = fetchIndexText(file, site, outcome, stop, url);
  if (checksum::digestOf(text).hash != file.index) throw DeltaFailure("the index " + url + " is not the one named");
  ChunkIndexParse parsed = parseChunkIndex(text, file.size);
  if (!parsed.index) throw DeltaFailure("the index " + url + " cannot be read: " + parsed.error);
  const ChunkIndex& index = *parsed.index;
  if (index.size != file.size || index.crc != file.crc) {
    throw DeltaFailure("the index " + url + " describes another file than the list");
  }
  if (file.signedContent && index.hash != file.signedContent->hash) {
    throw DeltaFailure("the index " + url + " describes another file than the signed manifest");
  }
  return std::move(*parsed.index);
}

// Writes the new file from its chunks, in order, into the partial file.
class Assembly {
 public:
  Assembly(const std::filesystem::path& target) : target_(target), partial_(update::partialFilePath(target)) {
    std::error_code ignored;  // a folder that cannot be made shows when the file cannot be created
    std::filesystem::create_directories(target.parent_path(), ignored);
    if (const auto e = out_.create(partial_)) fail("cannot create", e);
  }
  ~Assembly() {
    if (!placed_) {
      out_.close();
      std::error_code ignored;
      std::filesystem::remove(partial_, ignored);
    }
  }
  void append(std::string_view bytes) {
    crc_ = checksum::crc32Update(crc_, bytes.data(), bytes.size());
    hasher_.update(bytes);
    if (const auto e = out_.write(bytes.data(), bytes.size())) fail("cannot write", e);
  }
  void place(const ChunkIndex& index, const std::filesystem::path& download) {
    if (const auto e = out_.close()) fail("cannot write", e);
    const checksum::ContentDigest digest = hasher_.finish();
    if (digest.size != index.size || (crc_ ^ 0xFFFFFFFFu) != index.crc || digest.hash != index.hash) {
      throw DeltaFailure("the file made from the chunks is not the listed one");
    }
    if (!download.empty()) {
      std::error_code ec;
      std::filesystem::remove(download, ec);
      if (ec) throw DeltaFailure("cannot delete " + download.string() + ". " + ec.message());
    }
    if (const auto e = platform::replaceFile(partial_, target_)) fail("cannot replace", e);
    placed_ = true;
  }

 private:
  [[noreturn]] void fail(const char* what, platform::SystemError e) {
    throw DeltaFailure(std::string(what) + " " + partial_.string() + ". " + platform::systemErrorText(e));
  }
  std::filesystem::path target_, partial_;
  platform::SequentialWriter out_;
  checksum::ContentHasher hasher_;
  std::uint32_t crc_ = 0xFFFFFFFFu;
  bool placed_ = false;
};

std::string readLocal(std::ifstream& old, const LocalChunk& at) {
  std::string bytes(static_cast<std::size_t>(at.length), '\0');
  old.seekg(static_cast<std::streamoff>(at.offset));
  if (!old.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw DeltaFailure("the old file cannot be read again");
  }
  return bytes;
}

}  // namespace

void dropCachedChunks(const std::filesystem::path& cache, const std::vector<checksum::ContentHash>& chunks) {
  for (const checksum::ContentHash& hash : chunks) platform::removeFile(cachedChunkPath(cache, hash));
}

DeltaOutcome deltaUpdate(const DeltaFile& file, const DeltaSite& site, platform::TransferEvents& events,
                         std::stop_token stop, const std::function<void()>& beforeWaiting) {
  DeltaOutcome outcome;
  std::optional<ChunkIndex> fetchedIndex;
  try {
    const ChunkIndex& index = fetchedIndex.emplace(fetchIndex(file, site, outcome, stop));
    const LocalChunks local = chunkLocalFile(file.base, index.params, stop);

    // Each chunk the old file lacks, once, unless the cache holds it already.
    std::vector<ChunkToFetch> missing;
    std::unordered_set<checksum::ContentHash, ContentHashKey> planned;
    std::uint64_t start = 0;
    for (const IndexedChunk& chunk : index.chunks) {
      const std::uint64_t length = chunk.end - start;
      start = chunk.end;
      if (local.contains(chunk.hash) || !planned.insert(chunk.hash).second) continue;
      const auto cached = cachedChunkPath(site.cache, chunk.hash);
      std::error_code ec;
      if (std::filesystem::file_size(cached, ec) == chunk.storedSize && !ec) continue;  // checked when used
      missing.push_back({chunk, length});
    }
    const ChunkFetchTotals fetched = fetchChunks(site.http, site.listUrl + std::string(kChunkFolder), missing,
                                                 site.cache, site.parallel, site.retry, events, stop, beforeWaiting);
    outcome.fetchedBytes += fetched.bytes;
    outcome.requests += fetched.requests;
    outcome.chunksFetched = missing.size();

    std::ifstream old(file.base, std::ios::binary);
    Assembly assembly(file.target);
    start = 0;
    for (const IndexedChunk& chunk : index.chunks) {
      if (stop.stop_requested()) throw platform::HttpError("The update was cancelled.");
      const std::uint64_t length = chunk.end - start;
      start = chunk.end;
      if (const auto at = local.find(chunk.hash); at != local.end()) {
        assembly.append(readLocal(old, at->second));
        ++outcome.chunksLocal;
        continue;
      }
      const std::optional<std::string> bytes = readCachedChunk(site.cache, chunk, length);
      if (!bytes) throw DeltaFailure("a chunk in the cache is damaged");
      assembly.append(*bytes);
      ++outcome.chunksCached;
    }
    old.close();
    assembly.place(index, file.download);
    outcome.chunksCached -= std::min(outcome.chunksCached, outcome.chunksFetched);
    outcome.ok = true;
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  if (fetchedIndex) {
    for (const IndexedChunk& chunk : fetchedIndex->chunks) outcome.chunks.push_back(chunk.hash);
  }
  // Once the file is in place its chunks go: the cache holds no more than the
  // file in work's. A file to be fetched whole keeps them until it is in
  // place, for a next run should that fail too.
  if (outcome.ok) dropCachedChunks(site.cache, outcome.chunks);
  return outcome;
}

}  // namespace delta
