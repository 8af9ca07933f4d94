// Threads kept for an update's transfers, its chain, and the HTTP adapter's
// blocking calls. Handing a job to an idle one costs no thread start: under
// Wine a start costs milliseconds of the whole process (the loader tells
// every library of the new thread, one thread at a time), and an update that
// starts its twelve transfers at once would pay for them while its first
// files arrive. Started while nothing else happens (the seconds before the
// update check), they cost the player nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>

#include "platform/sync.h"

namespace update {

class TransferThreads {
 public:
  // `onThreadStart` runs first on each new thread (to name it, say).
  explicit TransferThreads(std::function<void()> onThreadStart = {});
  // Idle threads end; busy ones end once their job returns.
  ~TransferThreads();
  TransferThreads(const TransferThreads&) = delete;
  TransferThreads& operator=(const TransferThreads&) = delete;

  // Starts threads until `count` are idle or starting.
  void prestart(std::size_t count);
  // Runs `job` on an idle thread, or on a new one when none is idle; throws
  // std::system_error when none can be started. The job must not throw.
  void run(std::function<void()> job);

  // How many threads wait for work now, or are starting to.
  std::size_t idle() const;

  // At most this many threads wait for work; more end after their job.
  static constexpr std::size_t kMostIdle = 16;

 private:
  struct State {
    platform::Mutex mutex;
    platform::Condition wake;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;  // waiting for a job, or started to
    bool closing = false;
  };
  static void serve(const std::shared_ptr<State>& state, std::function<void()> job);

  std::function<void()> onThreadStart_;
  std::shared_ptr<State> state_;
};

// One job at a time on a kept thread, asked to stop and waited for as a
// std::jthread is, without a thread's start.
class KeptJob {
 public:
  KeptJob() = default;
  // Asks the job to stop and waits for it.
  ~KeptJob();
  KeptJob(const KeptJob&) = delete;
  KeptJob& operator=(const KeptJob&) = delete;

  // Stops and waits for the job started before, then runs `job` on one of
  // `threads`; throws std::system_error when no thread can start.
  void start(TransferThreads& threads, std::function<void(std::stop_token)> job);
  void requestStop();
  // Returns once the job has; at once when none was started.
  void wait();

 private:
  struct Run {
    platform::Mutex mutex;
    platform::Condition ended;
    bool running = true;
    std::stop_source stop;
  };
  std::shared_ptr<Run> current() const;

  mutable platform::Mutex mutex_;  // guards run_
  std::shared_ptr<Run> run_;
};

}  // namespace update
