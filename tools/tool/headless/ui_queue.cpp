// The queue of tasks for the headless user-interface thread.
#include "tool/headless/ui_queue.h"

#include <utility>

namespace headless {

void UiQueue::post(std::function<void()> task) {
  if (std::this_thread::get_id() == owner_) {
    bool closed = false;
    {
      std::lock_guard lock(mutex_);
      closed = closed_;
    }
    if (!closed) task();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

bool UiQueue::runOne(Clock::time_point deadline) {
  std::function<void()> task;
  {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [this] { return closed_ || !tasks_.empty(); })) return false;
    if (closed_) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

void UiQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  ready_.notify_all();
}

}  // namespace headless
