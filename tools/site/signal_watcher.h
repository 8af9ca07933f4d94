// SIGINT and SIGTERM taken off the asynchronous path: they are blocked in every
// thread and a thread of their own waits for them, so the reaction (stopping
// the server) runs as ordinary code rather than in a signal handler.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace site {

class SignalWatcher {
 public:
  // Blocks the signals in the calling thread, which every thread started
  // afterwards inherits: construct it before any other thread exists.
  // `onSignal` runs on the watcher's thread, at most once.
  explicit SignalWatcher(std::function<void(int)> onSignal);
  ~SignalWatcher();

  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // The signal received, 0 when none came.
  int received() const { return received_; }

 private:
  std::function<void(int)> onSignal_;
  std::atomic<int> received_{0};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace site
