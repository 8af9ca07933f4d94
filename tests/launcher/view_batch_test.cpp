#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "launcher/view_batch.h"

namespace {

using launcher::ViewBatch;
using platform::Label;
using platform::ProgressBar;

// A view that keeps each slot's value, and what each change without a slot
// found when it ran.
struct View {
  std::map<int, int> values;  // slot index -> value
  std::vector<std::map<int, int>> seenByOthers;
};

const ViewBatch::Slot kSlots[] = {ViewBatch::caption(Label::wl_totalupdate), ViewBatch::caption(Label::wsituacao),
                                  ViewBatch::caption(Label::wl_perc), ViewBatch::barRange(ProgressBar::UpDate),
                                  ViewBatch::barPosition(ProgressBar::UpDate),
                                  ViewBatch::barPosition(ProgressBar::UpDateTotal)};

TEST(ViewBatch, ALaterChangeOfASlotReplacesTheWaitingOne) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, char>> adds;  // slot index into kSlots (-1: none), tag
    std::string ran;
  } cases[] = {
      {"one slot set thrice", {{0, 'a'}, {0, 'b'}, {0, 'c'}}, "c"},
      {"other slots keep their order", {{0, 'a'}, {1, 'b'}, {0, 'c'}, {2, 'd'}}, "bcd"},
      {"a change without a slot stays between", {{0, 'a'}, {-1, 'x'}, {0, 'b'}}, "axb"},
      {"changes without a slot are all kept", {{-1, 'x'}, {-1, 'y'}}, "xy"},
      {"range and position of one bar are apart", {{3, 'r'}, {4, 'p'}, {3, 's'}, {4, 'q'}}, "sq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewBatch batch;
    std::string ran;
    for (const auto& [slot, tag] : c.adds) {
      batch.add([&ran, t = tag] { ran += t; }, slot < 0 ? ViewBatch::Slot{} : kSlots[slot]);
    }
    for (const auto& change : batch.take()) change();
    EXPECT_EQ(ran, c.ran);
    EXPECT_TRUE(batch.empty());
  }
}

// However the changes are cut into hand-overs, the view ends as if each had
// run, and every change without a slot finds the view as it would have.
TEST(ViewBatch, TheViewEndsAndIsSeenAsWithoutBatching) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    View direct, batched;
    ViewBatch batch;
    const auto flush = [&] {
      for (const auto& change : batch.take()) change();
    };
    for (int i = 0; i < 60; ++i) {
      const int pick = static_cast<int>(random() % 8);  // 6 and 7: no slot
      const int value = i;
      if (pick < 6) {
        direct.values[pick] = value;
        batch.add([&batched, pick, value] { batched.values[pick] = value; }, kSlots[pick]);
      } else {
        direct.seenByOthers.push_back(direct.values);
        batch.add([&batched] { batched.seenByOthers.push_back(batched.values); });
      }
      if (random() % 10 == 0) flush();
    }
    flush();
    ASSERT_EQ(batched.values, direct.values) << "round " << round;
    ASSERT_EQ(batched.seenByOthers, direct.seenByOthers) << "round " << round;
  }
}

}  // namespace
