// The lock and condition variable on Windows: the slim reader/writer lock and
// its condition variable, which wait and wake without a kernel object.
#include <windows.h>

#include <algorithm>

#include "platform/sync.h"

namespace platform {

namespace {

static_assert(sizeof(SRWLOCK) <= 64 && sizeof(CONDITION_VARIABLE) <= 64);

SRWLOCK* systemLock(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }

CONDITION_VARIABLE* systemCondition(unsigned char* storage) {
  return reinterpret_cast<CONDITION_VARIABLE*>(storage);
}

}  // namespace

Mutex::Mutex() { InitializeSRWLock(systemLock(system_)); }
Mutex::~Mutex() = default;  // a slim lock holds nothing to free
void Mutex::lock() { AcquireSRWLockExclusive(systemLock(system_)); }
bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(systemLock(system_)) != 0; }
void Mutex::unlock() { ReleaseSRWLockExclusive(systemLock(system_)); }

Condition::Condition() { InitializeConditionVariable(systemCondition(system_)); }
Condition::~Condition() = default;

void Condition::wait(std::unique_lock<Mutex>& lock) {
  SleepConditionVariableSRW(systemCondition(system_), systemLock(lock.mutex()->system_), INFINITE, 0);
}

void Condition::waitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout) {
  // INFINITE is the largest DWORD: a longer wait is a spurious wake-up early.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
  SleepConditionVariableSRW(systemCondition(system_), systemLock(lock.mutex()->system_), static_cast<DWORD>(ms), 0);
}

void Condition::notifyOne() { WakeConditionVariable(systemCondition(system_)); }
void Condition::notifyAll() { WakeAllConditionVariable(systemCondition(system_)); }

}  // namespace platform
