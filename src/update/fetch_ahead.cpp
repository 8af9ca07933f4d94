#include "update/fetch_ahead.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "platform/file_writer.h"
#include "update/download_body.h"

namespace update {

namespace {

// How often a waiting turn looks whether it is to stop.
constexpr std::chrono::milliseconds kStopLook{20};

// Room beyond any disk: sums stop there instead of wrapping round.
constexpr std::uint64_t kUnbounded = std::uint64_t{1} << 62;

// A download file's name as the file systems of players see it: letters of
// either case are the same letter (ASCII, and the accented ones of code page
// 1252 in their UTF-8 form).
std::string fileKey(const std::filesystem::path& file) {
  const std::u8string name = file.lexically_normal().generic_u8string();
  std::string key(name.begin(), name.end());
  for (std::size_t i = 0; i < key.size(); ++i) {
    auto& c = reinterpret_cast<unsigned char&>(key[i]);
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<unsigned char>(c + 32);
    } else if (c == 0xC3 && i + 1 < key.size()) {
      auto& next = reinterpret_cast<unsigned char&>(key[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next = static_cast<unsigned char>(next + 32);
      ++i;
    }
  }
  return key;
}

// For each job, the last earlier one that writes one of its files (the
// download, or the partial file of an inflate target); npos for none.
std::vector<std::size_t> sameFileBefore(const std::vector<FetchJob>& jobs) {
  std::vector<std::size_t> before(jobs.size(), std::string::npos);
  std::map<std::string, std::size_t> last;
  const auto note = [&](std::size_t i, const std::string& key) {
    auto [at, fresh] = last.try_emplace(key, i);
    if (!fresh) {
      if (before[i] == std::string::npos || at->second > before[i]) before[i] = at->second;
      at->second = i;
    }
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    note(i, fileKey(jobs[i].file));
    if (jobs[i].inflate) note(i, "\n" + fileKey(jobs[i].inflate->target));  // never a file name
  }
  return before;
}

}  // namespace

// The body of one job, telling the job where each body starts.
class FetchAhead::JobSink : public platform::ResponseSink {
 public:
  JobSink(FetchAhead& owner, std::size_t index, DownloadBody& file) : owner_(owner), index_(index), file_(file) {}
  void start(std::int64_t offset) override {
    file_.start(offset);
    owner_.changed(index_, [offset](Job& job) {
      job.offset = offset;
      job.received = 0;
    });
  }
  void write(const void* data, std::size_t size) override {
    const FetchJob& job = owner_.jobs_[index_];
    if (size > job.cap - static_cast<std::uint64_t>(file_.written())) {
      throw DownloadTooLong("The update file " + job.url + " is longer than " + std::to_string(job.cap) +
                            " bytes, the most its listed size allows");
    }
    file_.write(data, size);
  }

 private:
  FetchAhead& owner_;
  std::size_t index_;
  DownloadBody& file_;
};

// One job's transfer events, kept for the thread that waits for its turn.
class FetchAhead::JobEvents : public platform::TransferEvents {
 public:
  JobEvents(FetchAhead& owner, std::size_t index) : owner_(owner), index_(index) {}
  void workBegin(platform::WorkMode, std::int64_t expected) override {
    owner_.changed(index_, [expected](Job& job) {
      job.begun = true;
      job.announced = expected;
      job.received = 0;
    });
  }
  void work(platform::WorkMode, std::int64_t count) override {
    owner_.changed(index_, [count](Job& job) { job.received = count; });
  }
  void workEnd(platform::WorkMode) override {}

 private:
  FetchAhead& owner_;
  std::size_t index_;
};

FetchAhead::FetchAhead(platform::HttpClient& http, std::vector<FetchJob> jobs, std::size_t parallel,
                       RetryPolicy retry, std::stop_token closing, std::uint64_t roomAhead, TransferThreads* threads)
    : http_(http),
      jobs_(std::move(jobs)),
      sameFileBefore_(sameFileBefore(jobs_)),
      parallel_(std::max<std::size_t>(parallel, 1)),
      mostThreads_(std::min(parallel_, jobs_.size())),
      retry_(retry),
      roomAhead_(roomAhead),
      state_(jobs_.size()),
      pool_(threads),
      poolRuns_(std::make_shared<PoolRuns>()),
      onClosing_(std::move(closing), [this] { stop(); }) {
  // One thread now; each one that takes a job starts the next while jobs
  // wait, so the first transfer does not wait for every thread's start
  // (under Wine a start costs milliseconds) and the caller goes on at once.
  if (!pool_) threads_.reserve(mostThreads_);
  std::lock_guard lock(mutex_);  // the thread looks at started_ under it
  if (mostThreads_ > 0) startThread();
}

void FetchAhead::startThread() {
  ++started_;
  if (!pool_) {
    threads_.emplace_back([this] { run(); });
    return;
  }
  {
    std::lock_guard lock(poolRuns_->mutex);
    ++poolRuns_->running;
  }
  try {
    pool_->run([this, runs = poolRuns_] {
      run();
      std::lock_guard lock(runs->mutex);
      --runs->running;
      runs->ended.notifyAll();
    });
  } catch (...) {
    std::lock_guard lock(poolRuns_->mutex);
    --poolRuns_->running;
    throw;
  }
}

FetchAhead::~FetchAhead() { end(); }

void FetchAhead::end() {
  stop();
  threads_.clear();  // joins
  {
    std::unique_lock lock(poolRuns_->mutex);
    poolRuns_->ended.wait(lock, [this] { return poolRuns_->running == 0; });
  }
  // Files inflated ahead of a turn that never came are not client files.
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (auto& inflated = state_[i].inflated; inflated && inflated->ok()) {
      inflated.reset();  // closes the partial file, which an open file's deletion would wait for
      platform::removeFile(partialFilePath(jobs_[i].inflate->target));
    }
  }
}

void FetchAhead::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  transfers_.request_stop();
  progressed_.notifyAll();
  window_.notifyAll();
}

bool FetchAhead::mayStart(std::size_t index) const {
  if (index > turn_ + parallel_) return false;
  const std::size_t before = sameFileBefore_[index];
  if (before != std::string::npos && before >= turn_) return false;
  if (index <= turn_) return true;
  // Jobs start in order: those between the turn and this one hold their room.
  std::uint64_t held = jobs_[index].room;
  for (std::size_t i = turn_ + 1; i < index; ++i) held = std::min(held + jobs_[i].room, kUnbounded);
  return held <= roomAhead_;
}

void FetchAhead::run() {
  Workspace workspace;
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      window_.wait(lock, [this] { return stopped_ || next_ >= jobs_.size() || mayStart(next_); });
      if (stopped_ || next_ >= jobs_.size()) return;
      index = next_++;
      state_[index].state = Job::State::running;
      if (started_ < mostThreads_ && next_ < jobs_.size()) startThread();
    }
    fetch(index, workspace);
  }
}

void FetchAhead::fetch(std::size_t index, Workspace& workspace) {
  std::exception_ptr error;
  std::optional<InflateResult> inflated;
  bool held = false;
  try {
    const FetchJob& job = jobs_[index];
    if (!job.url.empty()) {
      DownloadBody body = openBody(job, workspace.body);
      fetchWithRetries(index, body);
      held = body.held();
      if (job.inflate && !transfers_.stop_requested()) {
        InflateOptions options = job.inflate->options;
        options.replaceTarget = false;
        options.keepPartialOpen = true;  // the turn puts it in place without opening it again
        options.hashPipeline = nullptr;
        options.workspace = &workspace.inflate;
        inflated = held ? inflateBytes(body.bytes(), job.file, job.inflate->target, options)
                        : inflateFile(job.file, job.inflate->target, options);
      }
      // A download that is not in place by its turn stays for a later run.
      if (held && !(inflated && inflated->ok())) {
        body.keep();
        held = false;
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  changed(index, [&](Job& job) {
    job.state = error ? Job::State::failed : Job::State::done;
    job.error = error;
    job.inflated = std::move(inflated);
    job.held = held;
  });
}

DownloadBody FetchAhead::openBody(const FetchJob& job, std::vector<unsigned char>& hold) {
  // Only a body inflated ahead may be held: its inflated file is what stays.
  // A download file an earlier run left (even empty) is gone on from, and
  // deleted at the turn, as ever.
  const auto noDownloadFile = [&job] {
    std::error_code ec;
    return job.noEarlierDownload || (!std::filesystem::exists(job.file, ec) && !ec);
  };
  const bool held = job.inflate && job.cap <= kHeldBodyMost && noDownloadFile();
  if (!held) {
    std::error_code ignored;  // a folder that cannot be made shows when the file cannot be created
    std::filesystem::create_directories(job.file.parent_path(), ignored);
  }
  return DownloadBody(job.file, job.resume, held ? &hold : nullptr);
}

void FetchAhead::fetchWithRetries(std::size_t index, DownloadBody& file) {
  const FetchJob& job = jobs_[index];
  // An earlier run's file beyond the cap is no beginning of the listed file.
  if (static_cast<std::uint64_t>(file.written()) > job.cap) file.start(0);
  if (file.written() > 0) changed(index, [](Job& j) { j.resumed = true; });
  JobSink sink(*this, index, file);
  JobEvents events(*this, index);
  for (int attempt = 0;; ++attempt) {
    try {
      // Each try asks only for the bytes the file does not hold yet.
      http_.get(job.url, sink, events, transfers_.get_token(), file.written());
      break;
    } catch (const DownloadTooLong&) {
      // A site that sends without end must not leave its bytes for a resume.
      file.drop();
      throw;
    } catch (const platform::HttpError& e) {
      // A range the site cannot satisfy means the file there changed: it starts over.
      const bool tryAgain = e.passing() || (e.status() == 416 && file.written() > 0);
      if (!tryAgain || attempt >= retry_.retries) {
        file.keep();
        throw;
      }
      if (retry_.onRetry) retry_.onRetry(job.url, attempt + 1, e.what());
      if (!pauseBeforeRetry(attempt)) {
        file.keep();
        throw;
      }
      if (e.status() == 416) file.start(0);
    } catch (...) {
      file.keep();
      throw;
    }
  }
  if (!file.held()) file.keep();
}

bool FetchAhead::pauseBeforeRetry(int attempt) {
  const auto pause = retry_.firstPause * (1 << std::min(attempt, 16));
  std::unique_lock lock(mutex_);
  return !window_.waitFor(lock, pause, [this] { return stopped_; });
}

std::optional<InflateResult> FetchAhead::takeInflated(std::size_t index) {
  std::lock_guard lock(mutex_);
  return std::exchange(state_[index].inflated, std::nullopt);
}

bool FetchAhead::resumed(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return state_[index].resumed;
}

bool FetchAhead::heldInMemory(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return state_[index].held;
}

void FetchAhead::changed(std::size_t index, const std::function<void(Job&)>& change) {
  bool awaited = false;
  {
    std::lock_guard lock(mutex_);
    change(state_[index]);
    ++state_[index].changes;
    awaited = index == turn_;
  }
  // Only the job whose turn it is has a waiter. The others' news is read
  // when their turn comes, so the waiter is not woken for every block of
  // the files ahead (under Wine each wake-up is a trip to the server).
  if (awaited) progressed_.notifyAll();
}

void FetchAhead::await(std::size_t index, platform::TransferEvents& events, std::stop_token stop,
                       const std::function<void()>& beforeWaiting) {
  {
    std::lock_guard lock(mutex_);
    turn_ = index;
  }
  // A new turn lets more jobs start (one more file in the window, the room
  // the turns before held); a helper that is busy meanwhile looks when its
  // job ends.
  window_.notifyAll();

  std::uint64_t seen = 0;
  std::int64_t shownLength = -1;
  std::int64_t shownCount = 0;
  for (;;) {
    Job now;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] {
        const Job& job = state_[index];
        return stopped_ || stop.stop_requested() || job.changes != seen || job.state == Job::State::done ||
               job.state == Job::State::failed;
      };
      if (!ready() && beforeWaiting) {
        lock.unlock();
        beforeWaiting();
        lock.lock();
      }
      // The caller's stop is looked at every so often rather than through a
      // stop callback: with the Windows toolchain's library, a callback's
      // destructor can wait for ever for a callback another thread is running.
      while (!progressed_.waitFor(lock, kStopLook, ready)) {
      }
      now = state_[index];
      seen = now.changes;
      if (now.state != Job::State::done && now.state != Job::State::failed &&
          (stopped_ || stop.stop_requested())) {
        throw platform::HttpError("The transfer was cancelled: " + jobs_[index].url);
      }
    }
    if (now.begun) {
      // The length of the whole file, however many tries it took.
      const std::int64_t length = now.announced > 0 ? now.offset + now.announced : 0;
      if (length != shownLength) {
        events.workBegin(platform::WorkMode::Read, length);
        shownLength = length;
        shownCount = 0;
      }
      const std::int64_t count = now.offset + now.received;
      if (count != shownCount) {
        events.work(platform::WorkMode::Read, count);
        shownCount = count;
      }
    }
    if (now.state == Job::State::failed) std::rethrow_exception(now.error);
    if (now.state == Job::State::done) {
      events.workEnd(platform::WorkMode::Read);
      return;
    }
  }
}

}  // namespace update
