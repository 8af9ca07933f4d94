// A lock and a condition variable for the hand-overs between threads. Each
// adapter gives them the system's cheapest form: on Windows the slim
// reader/writer lock and its condition variable, which Wine serves on futexes,
// where the C++ library's (winpthreads, on kernel events and semaphores) make
// a trip to the Wine server for every contended lock, wait and wake.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace platform {

// For std::lock_guard and std::unique_lock.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  friend class Condition;
  alignas(std::max_align_t) unsigned char system_[64];
};

class Condition {
 public:
  using Clock = std::chrono::steady_clock;

  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Waits until woken, or woken spuriously.
  void wait(std::unique_lock<Mutex>& lock);
  // The same, for at most `timeout`.
  void waitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout);

  template <typename Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  // Until `deadline` at most; what `ready` says then.
  template <typename Predicate>
  bool waitUntil(std::unique_lock<Mutex>& lock, Clock::time_point deadline, Predicate ready) {
    while (!ready()) {
      const auto now = Clock::now();
      if (now >= deadline) return false;
      waitFor(lock, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    return true;
  }
  template <typename Predicate>
  bool waitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout, Predicate ready) {
    return waitUntil(lock, Clock::now() + timeout, ready);
  }

  void notifyOne();
  void notifyAll();

 private:
  alignas(std::max_align_t) unsigned char system_[64];
};

}  // namespace platform
