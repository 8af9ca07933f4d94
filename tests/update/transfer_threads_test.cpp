#include "update/transfer_threads.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A kept job is stopped and waited for as a std::jthread is: waiting returns
// only once the job has, starting another stops the one before, and the
// object's end stops and waits for the last.
TEST(KeptJob, IsStoppedAndWaitedForAsAThreadIs) {
  update::TransferThreads threads;
  threads.prestart(1);
  for (int waited = 0; threads.idle() < 1 && waited < 1000; ++waited) std::this_thread::sleep_for(1ms);
  std::atomic<int> ended{0};
  std::atomic<bool> stopSeen{false};
  const auto untilStopped = [&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // a job that takes a while to finish
    stopSeen = true;
    ++ended;
  };
  {
    update::KeptJob job;
    job.wait();  // nothing started: returns at once
    job.start(threads, untilStopped);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ended, 0);
    job.requestStop();
    job.wait();
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(ended, 1);

    job.start(threads, untilStopped);
    job.start(threads, untilStopped);
    EXPECT_EQ(ended, 2) << "the second start waited for the job before";
  }
  EXPECT_EQ(ended, 3) << "the end stopped and waited for the last job";

  std::atomic<int> done{0};
  update::KeptJob once;
  once.start(threads, [&done](std::stop_token) { ++done; });
  once.wait();
  EXPECT_EQ(done, 1);
}

}  // namespace
