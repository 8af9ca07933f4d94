// A lock and a condition variable over the system's slim reader/writer lock.
// Under Wine they wait and wake on futexes, where the C++ library's (through
// winpthreads, on kernel events and semaphores) make a trip to the Wine
// server for each wait and each wake: for the adapters' per-transfer hand-overs.
#pragma once

#include <windows.h>

#include <mutex>

namespace win32 {

// A mutex for std::lock_guard and std::unique_lock.
class SlimMutex {
 public:
  SlimMutex() = default;
  SlimMutex(const SlimMutex&) = delete;
  SlimMutex& operator=(const SlimMutex&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class SlimCondition {
 public:
  SlimCondition() = default;
  SlimCondition(const SlimCondition&) = delete;
  SlimCondition& operator=(const SlimCondition&) = delete;

  // Waits until woken (or woken spuriously), or at most `timeoutMs`.
  void waitFor(std::unique_lock<SlimMutex>& lock, DWORD timeoutMs) {
    SleepConditionVariableSRW(&condition_, lock.mutex()->native(), timeoutMs, 0);
  }
  template <typename Predicate>
  void wait(std::unique_lock<SlimMutex>& lock, Predicate ready) {
    while (!ready()) waitFor(lock, INFINITE);
  }
  void notifyOne() { WakeConditionVariable(&condition_); }
  void notifyAll() { WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace win32
