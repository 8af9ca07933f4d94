#include "update/transfer_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Jobs that wait for one another: they finish only when `count` run at once.
struct Meeting {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  int left = 0;
  std::set<std::thread::id> threads;

  void attend(int count) {
    std::unique_lock lock(m);
    ++arrived;
    threads.insert(std::this_thread::get_id());
    cv.notify_all();
    cv.wait_for(lock, 10s, [&] { return arrived >= count; });
    ++left;
    cv.notify_all();
  }
  bool waitLeft(int count) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return left >= count; });
  }
};

// Threads started ahead take the jobs side by side, and the same threads
// take the jobs after them: no thread is started for those.
TEST(TransferThreads, ThreadsStartedAheadRunJobsAtOnceAndAgainAfterwards) {
  update::TransferThreads threads;
  threads.prestart(3);
  Meeting first;
  for (int i = 0; i < 3; ++i) threads.run([&first] { first.attend(3); });
  ASSERT_TRUE(first.waitLeft(3)) << "three jobs did not run at once";
  EXPECT_EQ(first.arrived, 3);
  for (int waited = 0; threads.idle() < 3 && waited < 1000; ++waited) std::this_thread::sleep_for(1ms);

  Meeting later;
  for (int round = 0; round < 4; ++round) {
    Meeting one;
    for (int i = 0; i < 3; ++i) threads.run([&one, &later] {
      one.attend(3);
      std::lock_guard lock(later.m);
      later.threads.insert(std::this_thread::get_id());
    });
    ASSERT_TRUE(one.waitLeft(3)) << round;
    // The jobs report before their threads go back to waiting.
    for (int waited = 0; threads.idle() < 3 && waited < 1000; ++waited) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(threads.idle(), 3u) << round;
  }
  std::lock_guard lock(later.m);
  for (const auto id : later.threads) EXPECT_TRUE(first.threads.count(id) == 1) << "a new thread took a later job";
}

// A job given when every thread is busy gets a thread of its own.
TEST(TransferThreads, AJobBeyondTheIdleThreadsStillRuns) {
  update::TransferThreads threads;
  threads.prestart(1);
  Meeting meeting;
  for (int i = 0; i < 4; ++i) threads.run([&meeting] { meeting.attend(4); });
  EXPECT_TRUE(meeting.waitLeft(4));
}

}  // namespace
