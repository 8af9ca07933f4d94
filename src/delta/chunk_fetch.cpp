#include "delta/chunk_fetch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "delta/chunk_codec.h"
#include "platform/file_text.h"
#include "platform/file_writer.h"
#include "platform/sync.h"

namespace delta {

namespace {

constexpr std::chrono::milliseconds kStopLook{20};

// A body kept in memory while it stays within the chunk's stored size.
class ChunkBody : public platform::ResponseSink {
 public:
  ChunkBody(std::uint64_t limit, std::atomic<std::uint64_t>& received, const std::string& url)
      : limit_(limit), received_(received), url_(url) {}
  void start(std::int64_t) override { bytes_.clear(); }
  void write(const void* data, std::size_t size) override {
    received_ += size;
    if (bytes_.size() + size > limit_) {
      throw platform::HttpError("The chunk " + url_ + " is longer than its index says.");
    }
    bytes_.append(static_cast<const char*>(data), size);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::uint64_t limit_;
  std::atomic<std::uint64_t>& received_;
  const std::string& url_;
  std::string bytes_;
};

struct NoEvents : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
};

void keepChunk(const std::filesystem::path& cache, const checksum::ContentHash& hash, const std::string& stored) {
  const auto path = cachedChunkPath(cache, hash);
  auto temporary = path;
  temporary += ".part";
  platform::SequentialWriter out;
  platform::SystemError error = out.create(temporary);
  if (error == 0) error = out.write(stored.data(), stored.size());
  const platform::SystemError closed = out.close();
  if (error == 0) error = closed;
  if (error == 0) error = platform::replaceFile(temporary, path);
  if (error != 0) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("Cannot keep a chunk in " + path.parent_path().string() + ". " +
                             platform::systemErrorText(error));
  }
}

}  // namespace

std::filesystem::path cachedChunkPath(const std::filesystem::path& cache, const checksum::ContentHash& hash) {
  return cache / checksum::hashHex(hash);
}

std::optional<std::string> readCachedChunk(const std::filesystem::path& cache, const IndexedChunk& chunk,
                                           std::uint64_t length) {
  const auto path = cachedChunkPath(cache, chunk.hash);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  std::string why;
  std::optional<std::string> bytes;
  if (size == chunk.storedSize) {
    try {
      bytes = decodeChunk(platform::readWholeFile(path), chunk, length, why);
    } catch (const std::exception&) {
    }
  }
  if (!bytes) std::filesystem::remove(path, ec);
  return bytes;
}

ChunkFetchTotals fetchChunks(platform::HttpClient& http, const std::string& chunkBaseUrl,
                             const std::vector<ChunkToFetch>& chunks, const std::filesystem::path& cache,
                             std::size_t parallel, update::RetryPolicy retry, platform::TransferEvents& events,
                             std::stop_token stop, const std::function<void()>& beforeWaiting) {
  std::uint64_t total = 0;
  for (const ChunkToFetch& c : chunks) total += c.chunk.storedSize;
  events.workBegin(platform::WorkMode::Read, static_cast<std::int64_t>(total));
  std::error_code ec;
  std::filesystem::create_directories(cache, ec);

  std::atomic<std::uint64_t> received{0};
  std::atomic<std::size_t> requests{0};
  platform::Mutex mutex;
  platform::Condition changed;
  std::size_t next = 0;
  std::size_t finished = 0;
  std::exception_ptr failure;
  std::stop_source breakOff;

  const auto fetchOne = [&](const ChunkToFetch& item) {
    const std::string url = chunkBaseUrl + storeName(item.chunk.hash);
    NoEvents none;
    for (int attempt = 0;; ++attempt) {
      ChunkBody body(item.chunk.storedSize, received, url);
      try {
        ++requests;
        http.get(url, body, none, breakOff.get_token());
        std::string why;
        if (!decodeChunk(body.bytes(), item.chunk, item.length, why)) {
          throw std::runtime_error("The chunk " + url + " is wrong: " + why + ".");
        }
        keepChunk(cache, item.chunk.hash, body.bytes());
        return;
      } catch (const platform::HttpError& e) {
        if (!e.passing() || attempt >= retry.retries) throw;
        if (retry.onRetry) retry.onRetry(url, attempt + 1, e.what());
        std::unique_lock lock(mutex);
        const auto pause = retry.firstPause * (1 << std::min(attempt, 16));
        if (changed.waitFor(lock, pause, [&] { return failure || breakOff.stop_requested(); })) throw;
      }
    }
  };
  const auto worker = [&] {
    for (;;) {
      std::size_t at;
      {
        std::lock_guard lock(mutex);
        if (failure || next >= chunks.size()) return;
        at = next++;
      }
      try {
        fetchOne(chunks[at]);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        breakOff.request_stop();
      }
      {
        std::lock_guard lock(mutex);
        ++finished;
      }
      changed.notifyAll();
    }
  };

  std::vector<std::jthread> threads;
  const std::size_t count = std::min(std::max<std::size_t>(parallel, 1), chunks.size());
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back(worker);

  std::uint64_t shown = 0;
  for (;;) {
    std::unique_lock lock(mutex);
    const bool done = finished == chunks.size() || (failure && finished == next);
    if (done) break;
    if (stop.stop_requested() && !breakOff.stop_requested()) {
      if (!failure) failure = std::make_exception_ptr(platform::HttpError("The chunk transfers were cancelled."));
      breakOff.request_stop();
    }
    lock.unlock();
    const std::uint64_t now = received.load();
    if (now != shown) {
      events.work(platform::WorkMode::Read, static_cast<std::int64_t>(std::min(now, total)));
      shown = now;
    }
    if (beforeWaiting) beforeWaiting();
    lock.lock();
    changed.waitFor(lock, kStopLook);
  }
  threads.clear();  // joins
  if (failure) std::rethrow_exception(failure);
  events.work(platform::WorkMode::Read, static_cast<std::int64_t>(total));
  events.workEnd(platform::WorkMode::Read);
  return {received.load(), requests.load()};
}

}  // namespace delta
