#include "platform/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Sync, TheLockLetsOneThreadInAtATime) {
  platform::Mutex mutex;
  long counter = 0;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard lock(mutex);
        ++counter;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(counter, 80000);
}

// A waiter sees a change made under the lock as soon as it is told, and one
// that is not told gives up at its deadline, not before.
TEST(Sync, AWaitEndsWhenToldOrAtItsDeadline) {
  platform::Mutex mutex;
  platform::Condition changed;
  bool ready = false;
  std::jthread teller([&] {
    std::this_thread::sleep_for(20ms);
    {
      std::lock_guard lock(mutex);
      ready = true;
    }
    changed.notifyAll();
  });
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.waitFor(lock, 30s, [&] { return ready; }));

  const auto before = platform::Condition::Clock::now();
  EXPECT_FALSE(changed.waitFor(lock, 50ms, [] { return false; }));
  EXPECT_GE(platform::Condition::Clock::now() - before, 50ms);
  EXPECT_TRUE(lock.owns_lock()) << "the lock is held again after the wait";
}

}  // namespace
