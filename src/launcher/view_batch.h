// The view changes a worker collects for the user-interface thread between
// two hand-overs. A change that sets one thing (a caption, a bar's position
// or range) names it as its slot and replaces the change of that slot still
// waiting: the screen ends the same, and the user-interface thread (under
// Wine, the window server too) sets each thing once per hand-over instead of
// once per file.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/view.h"

namespace launcher {

// What a view change sets; a change without a slot is kept as it is.
struct ViewSlot {
  enum class Kind { none, caption, barRange, barPosition } kind = Kind::none;
  int which = 0;
  bool operator==(const ViewSlot&) const = default;
};

class ViewBatch {
 public:
  using Slot = ViewSlot;
  static Slot caption(platform::Label label) { return {Slot::Kind::caption, static_cast<int>(label)}; }
  static Slot barRange(platform::ProgressBar bar) { return {Slot::Kind::barRange, static_cast<int>(bar)}; }
  static Slot barPosition(platform::ProgressBar bar) { return {Slot::Kind::barPosition, static_cast<int>(bar)}; }

  // Appends `change`. The change of its slot still waiting goes, unless a
  // change without a slot comes between them.
  void add(std::function<void()> change, Slot slot = {});
  bool empty() const { return changes_.empty(); }
  // The waiting changes in their order; the batch is empty afterwards.
  std::vector<std::function<void()>> take();

 private:
  struct Entry {
    std::function<void()> change;
    Slot slot;
  };
  std::vector<Entry> changes_;
};

}  // namespace launcher
