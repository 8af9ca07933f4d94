// Threads kept for the GETs' blocking WinHTTP calls. A transfer hands its
// calls to a helper so that its caller can let go at once on a stop; keeping
// the helpers between transfers spares a thread's start and end per file,
// which costs more than a small file itself under Wine.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "platform/sync.h"

namespace win32 {

class HelperThreads {
 public:
  explicit HelperThreads(const wchar_t* name);
  // Idle helpers end; busy ones end once their job returns.
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Runs `job` on an idle helper, or on a new one when none is idle. The job
  // must own what it uses: its caller may be gone before it returns.
  void run(std::function<void()> job);
  // Starts helpers until `count` are idle or starting.
  void prestart(std::size_t count);

  // At most this many helpers wait for work; more end after their job.
  static constexpr int kMostIdle = 16;

 private:
  // Handing a job to an idle helper costs no trip to the Wine server.
  struct State {
    platform::Mutex mutex;
    platform::Condition wake;
    std::deque<std::function<void()>> jobs;
    int idle = 0;
    bool closing = false;
  };
  static void serve(const std::shared_ptr<State>& state, std::function<void()> job);

  const wchar_t* name_;
  std::shared_ptr<State> state_;
};

}  // namespace win32
