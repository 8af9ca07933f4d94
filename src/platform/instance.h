// The process itself: the named mutexes that keep a second launcher from
// running, pausing, and ending the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::uint32_t kErrorAlreadyExists = 183;

struct MutexResult {
  bool created = false;          // a handle was returned
  std::uint32_t lastError = 0;   // the system's last error right after the call
};

class Instance {
 public:
  virtual ~Instance() = default;
  // Creates (or opens) a named mutex that lives until the process ends.
  virtual MutexResult createMutex(const std::string& name, bool initialOwner) = 0;
  // Ends the process with `code` through the ordinary shutdown (the tray icon
  // removed, the hotkeys given back): it returns, and callers return right
  // after calling it, doing nothing more.
  virtual void exitProcess(int code) = 0;
  // Blocks the calling thread; on the user-interface thread nothing repaints meanwhile.
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace platform
