#include "update/download_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/fake_platform.h"
#include "update/budgeted_http_client.h"

namespace {

using namespace std::chrono_literals;

std::future<bool> takeAside(update::DownloadBudget& budget, std::stop_token stop = {}) {
  return std::async(std::launch::async, [&budget, stop] { return budget.take(1, stop); });
}

TEST(DownloadBudget, APauseHoldsEveryTransferUntilItContinues) {
  update::DownloadBudget budget;
  budget.setRate(1024 * 1024);
  budget.pause();
  auto first = takeAside(budget);
  auto second = takeAside(budget);
  EXPECT_EQ(first.wait_for(300ms), std::future_status::timeout);
  budget.resume();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
}

TEST(DownloadBudget, AStopWhilePausedEndsTheWaitPromptly) {
  update::DownloadBudget budget;
  budget.pause();
  std::stop_source closing;
  auto waiting = takeAside(budget, closing.get_token());
  closing.request_stop();
  ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

// A recorder of what reaches the caller's sink.
struct Collect : platform::ResponseSink {
  void write(const void* data, std::size_t size) override {
    body.append(static_cast<const char*>(data), size);
    largest = std::max(largest, size);
  }
  std::string body;
  std::size_t largest = 0;
};

struct NoEvents : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
};

TEST(BudgetedHttpClient, PassesTheBodyWholeInTheBudgetsSlices) {
  fakes::Http site;
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
  site.serve("http://site.test/f", body);
  site.blockSize = 65536;
  update::DownloadBudget budget;
  budget.setRate(64 * 1024 * 1024);
  update::BudgetedHttpClient http(site, budget);
  Collect sink;
  NoEvents events;
  http.get("http://site.test/f", sink, events);
  EXPECT_EQ(sink.body, body);
  EXPECT_LE(sink.largest, budget.pieceBytes());
}

TEST(BudgetedHttpClient, AStopWhilePausedEndsTheRequestKeepingWhatArrived) {
  fakes::Http site;
  site.serve("http://site.test/f", std::string(100000, 'x'));
  site.blockSize = 10000;
  update::DownloadBudget budget;
  update::BudgetedHttpClient http(site, budget);
  std::stop_source closing;
  // Paused once the first blocks went through; the close comes while it holds the rest.
  struct PauseAfter : Collect {
    update::DownloadBudget& budget;
    std::stop_source& closing;
    PauseAfter(update::DownloadBudget& b, std::stop_source& c) : budget(b), closing(c) {}
    void write(const void* data, std::size_t size) override {
      Collect::write(data, size);
      if (body.size() == 30000) {
        budget.pause();
        closer = std::jthread([this] { closing.request_stop(); });
      }
    }
    std::jthread closer;
  } sink(budget, closing);
  NoEvents events;
  EXPECT_THROW(http.get("http://site.test/f", sink, events, closing.get_token()), platform::HttpError);
  EXPECT_EQ(sink.body.size(), 30000u);
}

}  // namespace
