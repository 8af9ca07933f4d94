// The support log: one line per event of a run, for an operator helping a
// player. Writing never fails the caller: a line that cannot be written is lost.
#pragma once

#include <string_view>

namespace platform {

class EventLog {
 public:
  virtual ~EventLog() = default;
  // One event (code page 1252, no line break); safe from any thread.
  virtual void write(std::string_view event) noexcept = 0;
};

// A run that keeps no log.
class NoEventLog final : public EventLog {
 public:
  void write(std::string_view) noexcept override {}
};

}  // namespace platform
