#include "update/rate_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <vector>

namespace {

using update::RateSchedule;
using Time = RateSchedule::TimePoint;
using std::chrono::milliseconds;

constexpr std::uint64_t kKiB = 1024;

// A change made to the budget at a moment of the run.
struct Change {
  milliseconds at;
  enum { Rate, Pause, Resume } what;
  std::uint64_t rate = 0;
};

// A stretch of the run and the pace expected through it; 0: nothing passes.
struct Expected {
  milliseconds from, to;
  std::uint64_t rate;
};

struct Case {
  std::string name;
  int transfers;
  std::size_t block;  // bytes a transfer receives at a time
  std::uint64_t rate;
  std::vector<Change> changes;
  std::vector<Expected> expected;
};

// The bytes that passed, by when, with transfers whose network is endless:
// each passes its blocks in the schedule's pieces as soon as it is let, and
// waiters are woken by every change, as the budget wakes them.
std::map<Time, std::uint64_t> run(const Case& c, milliseconds length) {
  RateSchedule schedule;
  schedule.setRate(c.rate);
  const Time origin{};
  const Time end = origin + length;
  std::map<Time, std::uint64_t> passed;
  using Turn = std::pair<Time, int>;  // when a transfer asks next
  std::priority_queue<Turn, std::vector<Turn>, std::greater<>> turns;
  std::vector<std::size_t> left(static_cast<std::size_t>(c.transfers), 0);
  for (int t = 0; t < c.transfers; ++t) turns.push({origin, t});
  std::size_t nextChange = 0;
  for (;;) {
    const Time changeAt = nextChange < c.changes.size() ? origin + c.changes[nextChange].at : Time::max();
    if (std::min(turns.top().first, changeAt) >= end) break;
    auto [now, t] = turns.top();
    if (changeAt <= now) {
      const Change& change = c.changes[nextChange++];
      const Time at = origin + change.at;
      if (change.what == Change::Rate) schedule.setRate(change.rate);
      if (change.what == Change::Pause) schedule.pause();
      if (change.what == Change::Resume) schedule.resume();
      std::vector<Turn> waiting;
      while (!turns.empty()) {
        waiting.push_back(turns.top());
        turns.pop();
      }
      for (const auto& waiter : waiting) turns.push({at, waiter.second});
      continue;
    }
    turns.pop();
    auto& remaining = left[static_cast<std::size_t>(t)];
    if (remaining == 0) remaining = c.block;
    const std::size_t piece = std::min(remaining, schedule.pieceBytes());
    const auto retry = schedule.claim(piece, now);
    if (retry) {
      turns.push({*retry, t});
      continue;
    }
    passed[now] += piece;
    remaining -= piece;
    turns.push({now, t});
  }
  return passed;
}

std::uint64_t bytesBetween(const std::map<Time, std::uint64_t>& passed, Time from, Time to) {
  std::uint64_t sum = 0;
  for (auto it = passed.lower_bound(from); it != passed.end() && it->first < to; ++it) sum += it->second;
  return sum;
}

TEST(RateSchedule, HoldsTheCapSharedByEveryTransferThroughChangesAndAPause) {
  const milliseconds second(1000);
  const std::vector<Case> cases = {
      {"one transfer", 1, 64 * kKiB, 200 * kKiB, {}, {{second, 20 * second, 200 * kKiB}}},
      {"six transfers", 6, 256 * kKiB, 2048 * kKiB, {}, {{second, 20 * second, 2048 * kKiB}}},
      {"a small cap under large blocks", 6, 256 * kKiB, 10 * kKiB, {}, {{second, 20 * second, 10 * kKiB}}},
      {"cap changed midway",
       6,
       64 * kKiB,
       2048 * kKiB,
       {{10 * second, Change::Rate, 200 * kKiB}},
       {{second, 10 * second, 2048 * kKiB}, {11 * second, 20 * second, 200 * kKiB}}},
      {"cap raised midway",
       3,
       64 * kKiB,
       200 * kKiB,
       {{10 * second, Change::Rate, 2048 * kKiB}},
       {{second, 10 * second, 200 * kKiB}, {11 * second, 20 * second, 2048 * kKiB}}},
      {"pause and continue",
       6,
       64 * kKiB,
       500 * kKiB,
       {{5 * second, Change::Pause}, {8 * second, Change::Resume}},
       {{second, 5 * second, 500 * kKiB}, {5 * second, 8 * second, 0}, {8 * second, 20 * second, 500 * kKiB}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto passed = run(c, 20 * second);
    const Time origin{};
    for (const Expected& e : c.expected) {
      const std::uint64_t total = bytesBetween(passed, origin + e.from, origin + e.to);
      if (e.rate == 0) {
        // A piece claimed at the very moment of the pause may still pass.
        EXPECT_EQ(bytesBetween(passed, origin + e.from + milliseconds(1), origin + e.to), 0u);
        continue;
      }
      const double seconds = std::chrono::duration<double>(e.to - e.from).count();
      const double average = static_cast<double>(total) / seconds;
      EXPECT_NEAR(average, static_cast<double>(e.rate), 0.05 * static_cast<double>(e.rate))
          << "from " << e.from.count() << " ms";
      std::uint64_t most = 0;
      for (Time at = origin + e.from; at + second <= origin + e.to; at += milliseconds(10)) {
        most = std::max(most, bytesBetween(passed, at, at + second));
      }
      EXPECT_LE(static_cast<double>(most), 1.5 * static_cast<double>(e.rate)) << "from " << e.from.count() << " ms";
    }
  }
}

TEST(RateSchedule, WithoutACapEverythingPassesAtOnceAndAPauseHoldsIt) {
  RateSchedule schedule;
  const Time now{};
  EXPECT_FALSE(schedule.claim(1 << 30, now));
  schedule.pause();
  EXPECT_EQ(schedule.claim(1, now), Time::max());
  schedule.resume();
  EXPECT_FALSE(schedule.claim(1, now));
}

}  // namespace
