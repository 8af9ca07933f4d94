// Named mutexes and ending the process.
#pragma once

#include "platform/instance.h"

namespace win32 {

class Win32Instance : public platform::Instance {
 public:
  platform::MutexResult createMutex(const std::string& name, bool initialOwner) override;
  [[noreturn]] void exitProcess(int code) override;
};

}  // namespace win32
