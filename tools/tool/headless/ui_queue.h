// UiQueue: the user-interface thread of a run without a window. The thread that
// creates it is that thread; tasks other threads post wait in a queue until its
// loop runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ui_thread.h"

namespace headless {

class UiQueue : public platform::UiThread {
 public:
  using Clock = std::chrono::steady_clock;

  // Runs `task` at once on the owning thread; queues it from any other; drops
  // it once the queue is closed.
  void post(std::function<void()> task) override;

  // On the owning thread: runs the oldest queued task, waiting for one until
  // `deadline`. False when none came in time (or the queue is closed).
  bool runOne(Clock::time_point deadline);

  // Stops taking tasks and drops the queued ones (they are destroyed on the
  // calling thread, unrun).
  void close();

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace headless
