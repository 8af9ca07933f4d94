// Handing work to the user-interface thread: the only way a worker changes the
// view.
#pragma once

#include <functional>

namespace platform {

class UiThread {
 public:
  virtual ~UiThread() = default;
  // Runs `task` on the user-interface thread: at once when called there,
  // otherwise soon, in the order posted. Tasks posted once the user-interface
  // thread has stopped taking them are dropped without running.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace platform
