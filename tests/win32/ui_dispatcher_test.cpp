// UiDispatcher under Wine: inline on the user-interface thread, queued from
// other threads and run in order by that thread's message loop, dropped after
// shutdown.
#include "win32/ui_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "message_loop.h"

namespace {

using testing_support::pumpMessagesUntil;
using testing_support::pumpPendingMessages;

TEST(UiDispatcher, RunsAtOnceWhenPostedOnTheUserInterfaceThread) {
  win32::UiDispatcher dispatcher;
  std::vector<std::string> order;
  order.push_back("before");
  dispatcher.post([&] { order.push_back("task"); });
  order.push_back("after");
  EXPECT_EQ(order, (std::vector<std::string>{"before", "task", "after"}));
}

TEST(UiDispatcher, RunsTasksFromOtherThreadsOnTheUserInterfaceThreadWhenItPumps) {
  win32::UiDispatcher dispatcher;
  const DWORD uiThread = GetCurrentThreadId();
  std::vector<DWORD> ranOn;  // touched only on this thread, by the tasks
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) dispatcher.post([&] { ranOn.push_back(GetCurrentThreadId()); });
  });
  worker.join();
  EXPECT_TRUE(ranOn.empty()) << "nothing runs before the loop dispatches";
  ASSERT_TRUE(pumpMessagesUntil([&] { return ranOn.size() == 3; }));
  for (const DWORD id : ranOn) EXPECT_EQ(id, uiThread);
}

TEST(UiDispatcher, KeepsEachPostersOrderAcrossManyThreads) {
  win32::UiDispatcher dispatcher;
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        dispatcher.post([&, t, i] {
          seen[static_cast<std::size_t>(t)].push_back(i);
          ++ran;
        });
      }
    });
  }
  ASSERT_TRUE(pumpMessagesUntil([&] { return ran == kThreads * kTasks; }));
  for (auto& p : posters) p.join();
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], i);
  }
}

TEST(UiDispatcher, DropsQueuedAndLaterTasksAfterShutdown) {
  win32::UiDispatcher dispatcher;
  int ran = 0;
  std::thread([&] { dispatcher.post([&] { ++ran; }); }).join();
  dispatcher.shutdown();
  std::thread([&] { dispatcher.post([&] { ++ran; }); }).join();
  dispatcher.post([&] { ++ran; });  // on the user-interface thread too
  pumpPendingMessages();
  EXPECT_EQ(ran, 0);
}

TEST(UiDispatcher, ATaskThatThrowsEndsAloneAndLaterTasksStillRun) {
  win32::UiDispatcher dispatcher;
  std::vector<int> ran;
  std::thread([&] {
    dispatcher.post([&] { ran.push_back(1); });
    dispatcher.post([] { throw std::runtime_error("task failed"); });
    dispatcher.post([&] { ran.push_back(3); });
  }).join();
  ASSERT_TRUE(pumpMessagesUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_NO_THROW(dispatcher.post([] { throw std::runtime_error("inline task failed"); }));
}

TEST(UiDispatcher, ATaskRunningItsOwnMessageLoopKeepsTheOrder) {
  // A task that waits with a message loop (as a message box does) lets later
  // tasks run inside it; they still run in the order posted.
  win32::UiDispatcher dispatcher;
  std::vector<int> ran;
  std::thread([&] {
    dispatcher.post([&] {
      ran.push_back(1);
      pumpMessagesUntil([&] { return ran.size() == 3; });
    });
    dispatcher.post([&] { ran.push_back(2); });
    dispatcher.post([&] { ran.push_back(3); });
  }).join();
  ASSERT_TRUE(pumpMessagesUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
