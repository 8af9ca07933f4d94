// The lock and condition variable of POSIX systems: the C++ library's own.
#include "platform/sync.h"

#include <condition_variable>
#include <new>

namespace platform {

namespace {

static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= alignof(std::max_align_t));
static_assert(sizeof(std::condition_variable) <= 64 &&
              alignof(std::condition_variable) <= alignof(std::max_align_t));

std::mutex& systemMutex(unsigned char* storage) { return *std::launder(reinterpret_cast<std::mutex*>(storage)); }

std::condition_variable& systemCondition(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

Mutex::Mutex() { new (system_) std::mutex; }
Mutex::~Mutex() { systemMutex(system_).~mutex(); }
void Mutex::lock() { systemMutex(system_).lock(); }
bool Mutex::try_lock() { return systemMutex(system_).try_lock(); }
void Mutex::unlock() { systemMutex(system_).unlock(); }

Condition::Condition() { new (system_) std::condition_variable; }
Condition::~Condition() { systemCondition(system_).~condition_variable(); }

void Condition::wait(std::unique_lock<Mutex>& lock) {
  // The caller's lock holds the library's mutex: the wait takes it over and gives it back.
  std::unique_lock inner(systemMutex(lock.mutex()->system_), std::adopt_lock);
  systemCondition(system_).wait(inner);
  inner.release();
}

void Condition::waitFor(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout) {
  std::unique_lock inner(systemMutex(lock.mutex()->system_), std::adopt_lock);
  systemCondition(system_).wait_for(inner, timeout);
  inner.release();
}

void Condition::notifyOne() { systemCondition(system_).notify_one(); }
void Condition::notifyAll() { systemCondition(system_).notify_all(); }

}  // namespace platform
