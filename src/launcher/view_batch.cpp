#include "launcher/view_batch.h"

#include <iterator>

namespace launcher {

void ViewBatch::add(std::function<void()> change, Slot slot) {
  if (slot.kind != Slot::Kind::none) {
    // Back to the last change without a slot at most, so that such a change
    // still finds the view as the changes before it left it. At most one
    // change per slot waits after it, so there is at most one to drop.
    for (auto e = changes_.rbegin(); e != changes_.rend() && e->slot.kind != Slot::Kind::none; ++e) {
      if (e->slot == slot) {
        changes_.erase(std::next(e).base());
        break;
      }
    }
  }
  changes_.push_back({std::move(change), slot});
}

std::vector<std::function<void()>> ViewBatch::take() {
  std::vector<std::function<void()>> out;
  out.reserve(changes_.size());
  for (Entry& e : changes_) out.push_back(std::move(e.change));
  changes_.clear();
  return out;
}

}  // namespace launcher
