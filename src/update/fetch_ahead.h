// Fetching the update files of the queue ahead of their turn: while the chain
// inflates one file, the next ones arrive over connections of their own, each
// straight into its download file. A transfer that fails for a passing reason
// is tried again, going on from where its file ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "platform/sync.h"
#include "update/inflate_file.h"
#include "update/transfer_threads.h"

namespace update {

class DownloadBody;

// How many transfers run at once when nothing else is said. Each small file
// costs a round trip, and the configuration and the list come first: over a
// 50 ms link, twelve at once keep the update ahead of curl with eight.
inline constexpr std::size_t kDefaultParallelTransfers = 12;

// A complete download inflated on the fetching thread, ahead of its turn,
// into the partial file beside `target`; the turn only puts it in place.
struct InflateAhead {
  std::filesystem::path target;
  InflateOptions options;  // taken without replaceTarget and without a hash pipeline
};

struct FetchJob {
  std::string url;  // empty: nothing to fetch (the file comes another way); done at once
  std::filesystem::path file;  // the download file; its folders are made first
  // Goes on after the bytes the download file already holds (an earlier
  // run's), asking only for the rest; the whole file again when the site
  // sends it whole or the range lies beyond it.
  bool resume = false;
  // Inflates the download once it is complete (not for a download that
  // failed). Jobs with one target wait for each other as for one file.
  std::optional<InflateAhead> inflate = std::nullopt;
  // The most bytes the download file may hold: a body that would go beyond
  // is refused and the file deleted, not kept to go on from.
  std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
  // The disk space the job may take while it runs ahead of its turn (its
  // download, and its inflated file when it has one).
  std::uint64_t room = 0;
  // No download file can be there (its folder was missing when the client
  // folder was checked, and only the update writes one): none is looked for.
  bool noEarlierDownload = false;
};

// The error of a body beyond its job's cap.
class DownloadTooLong : public platform::HttpError {
 public:
  using platform::HttpError::HttpError;
};

struct RetryPolicy {
  explicit(false) RetryPolicy(int retryCount = 3, std::chrono::milliseconds pause = std::chrono::milliseconds(250))
      : retries(retryCount), firstPause(pause) {}

  int retries;                           // further tries after a passing failure
  std::chrono::milliseconds firstPause;  // before the first of them, doubled for each next one
  // Told of each retry (from the transfer's thread): the address, the try's number from 1, the failure.
  std::function<void(const std::string& url, int attempt, const std::string& reason)> onRetry;
};

class FetchAhead {
 public:
  // Starts fetching at once, at most `parallel` transfers at a time (at least
  // one), never more than `parallel` files beyond the one whose turn it is.
  // A job whose download file an earlier job also uses (the same path twice
  // in the queue) starts only once the earlier one's turn has passed.
  // A stop of `closing` stops everything, as stop() does. The jobs beyond the
  // turn together take at most `roomAhead` bytes of the disk (their room);
  // the job whose turn it is may always run. The transfers run on `threads`
  // when given (threads kept from before), else on threads of their own.
  FetchAhead(platform::HttpClient& http, std::vector<FetchJob> jobs, std::size_t parallel, RetryPolicy retry,
             std::stop_token closing = {},
             std::uint64_t roomAhead = std::numeric_limits<std::uint64_t>::max(),
             TransferThreads* threads = nullptr);
  // Stops every transfer and waits for the threads.
  ~FetchAhead();
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // Makes job `index` the one whose turn it is and waits until its file is
  // complete, raising its transfer events on the calling thread meanwhile:
  // workBegin with the whole length, work with the bytes in the file, workEnd.
  // A file fetched before its turn raises them all at once. Throws the error
  // that ended the job after its last try, or platform::HttpError when stopped
  // (by stop(), `closing` or `stop`).
  // `beforeWaiting` runs each time the call is about to block.
  void await(std::size_t index, platform::TransferEvents& events, std::stop_token stop = {},
             const std::function<void()>& beforeWaiting = {});

  // Breaks off every transfer and starts no more; download files stay as they are.
  void stop();
  // Stops, waits for the transfers and inflates under way, and deletes the
  // partial files of inflates whose turn never came. For the thread that
  // awaits the turns.
  void end();
  // What inflating job `index` ahead gave, once its turn has been awaited;
  // nothing for a job without InflateAhead, or once taken. A checked partial
  // file whose result is never taken is deleted with this object.
  std::optional<InflateResult> takeInflated(std::size_t index);

  // Whether job `index` went on from bytes its download file held before
  // (a resumed job whose file was not empty); known once its turn is awaited.
  bool resumed(std::size_t index) const;
  // Whether job `index` was inflated ahead from its body held in memory, so
  // that there is no download file to delete; known once its turn is awaited.
  bool heldInMemory(std::size_t index) const;

 private:
  struct Job {
    enum class State { waiting, running, done, failed } state = State::waiting;
    std::int64_t offset = 0;     // where the body in transfer starts in the file
    std::int64_t announced = 0;  // its announced length, 0 when none
    std::int64_t received = 0;   // its bytes so far
    bool begun = false;          // a body has started
    bool resumed = false;        // the download file held bytes before
    bool held = false;           // inflated from its body in memory, no download file
    std::uint64_t changes = 0;   // counts every change the waiting thread may show
    std::exception_ptr error;
    std::optional<InflateResult> inflated;
  };
  class JobSink;
  class JobEvents;

  // What a transfer thread keeps from one job to the next.
  struct Workspace {
    InflateWorkspace inflate;
    std::vector<unsigned char> body;  // a body held in memory
  };

  bool mayStart(std::size_t index) const;
  void run();
  void startThread();  // one more transfer loop, under mutex_
  void fetch(std::size_t index, Workspace& workspace);
  static DownloadBody openBody(const FetchJob& job, std::vector<unsigned char>& hold);
  void fetchWithRetries(std::size_t index, DownloadBody& file);
  bool pauseBeforeRetry(int attempt);
  void changed(std::size_t index, const std::function<void(Job&)>& change);

  platform::HttpClient& http_;
  const std::vector<FetchJob> jobs_;
  std::vector<std::size_t> sameFileBefore_;  // the last earlier job with the same download file, or npos
  const std::size_t parallel_;
  const std::size_t mostThreads_;
  const RetryPolicy retry_;
  const std::uint64_t roomAhead_;

  mutable platform::Mutex mutex_;
  platform::Condition progressed_;  // a job changed, or everything stops
  platform::Condition window_;      // the turn moved, or everything stops
  std::vector<Job> state_;
  std::size_t next_ = 0;  // the next job to start
  std::size_t turn_ = 0;  // the job whose turn it is
  bool stopped_ = false;
  std::stop_source transfers_;  // breaks off the transfers in progress

  // The transfer loops started (under mutex_), on threads_ or on pool_.
  std::size_t started_ = 0;
  std::vector<std::jthread> threads_;  // grows under mutex_ until stopped
  TransferThreads* const pool_;
  // The loops running on pool_: shared with them, so that the last one's
  // report never touches this object after end() saw it.
  struct PoolRuns {
    platform::Mutex mutex;
    platform::Condition ended;
    std::size_t running = 0;
  };
  const std::shared_ptr<PoolRuns> poolRuns_;
  std::stop_callback<std::function<void()>> onClosing_;
};

}  // namespace update
