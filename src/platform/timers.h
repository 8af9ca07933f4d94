// The main window's timers. Their ticks reach the controller through the
// window's event loop.
#pragma once

namespace platform {

enum class Timer { TUpdate, TFecha, AutoCliqueRun, Botaodireito };

class Timers {
 public:
  virtual ~Timers() = default;
  virtual void setEnabled(Timer timer, bool enabled) = 0;
};

}  // namespace platform
