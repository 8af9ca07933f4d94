// launcher.exe's own program file, which a signed site may replace with a
// newer build. The running program cannot be overwritten, so the checked new
// build is started beside it as its successor, while this process waits out
// of sight. Only once the successor has come up (its window shown, its site
// reached) does this process end and the successor move itself over the
// program file in one step; a successor that does not come up is ended and
// this process goes on. So the program file is always one whole build, and a
// build that never works never takes its place.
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
  // After startSuccessor: waits, the window hidden and its messages still
  // handled, until the successor says it came up (true), or it ends, the
  // bound passes or this process is told to quit (false: the successor is
  // ended, gone, and the window shown again).
  virtual bool awaitSuccessor() = 0;
  // In a process started by a hand-over, once it is up: tells the predecessor,
  // waits for it to end and takes its program file's place. Nothing otherwise.
  virtual void cameUp() = 0;
};

}  // namespace platform
