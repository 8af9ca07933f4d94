// launcher.exe's own program file, which a signed site may replace with a
// newer build. The running program cannot be overwritten, so the checked new
// build is started beside it as its successor: the successor waits for this
// process to end, then moves itself over the program file in one step, so
// that the program file is always one whole build, the old or the new.
#pragma once

#include <filesystem>

namespace platform {

class OwnBuild {
 public:
  virtual ~OwnBuild() = default;
  // The program file (after a hand-over: the one the successor took the place of).
  virtual std::filesystem::path file() = 0;
  // True in a process started by a hand-over: it takes no build again in this start.
  virtual bool handedOver() = 0;
  // Starts `build` as the successor, with this process's arguments and working
  // folder; false when it could not be started.
  virtual bool startSuccessor(const std::filesystem::path& build) = 0;
};

}  // namespace platform
