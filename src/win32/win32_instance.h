// Named mutexes, pausing and ending the process.
#pragma once

#include <chrono>

#include "platform/instance.h"

namespace win32 {

class Win32Instance : public platform::Instance {
 public:
  platform::MutexResult createMutex(const std::string& name, bool initialOwner) override;
  [[noreturn]] void exitProcess(int code) override;
  void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace win32
