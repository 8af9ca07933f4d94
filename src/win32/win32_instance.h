// Named mutexes, pausing and ending the process.
#pragma once

#include <chrono>
#include <optional>

#include "platform/instance.h"

namespace win32 {

class Win32Instance : public platform::Instance {
 public:
  platform::MutexResult createMutex(const std::string& name, bool initialOwner) override;
  // Ends the user-interface thread's event loop; the program then shuts down
  // as after a closed window and returns exitCode().
  void exitProcess(int code) override;
  void sleep(std::chrono::milliseconds duration) override;

  bool exitRequested() const { return exitCode_.has_value(); }
  int exitCode() const { return exitCode_.value_or(0); }

 private:
  std::optional<int> exitCode_;
};

}  // namespace win32
