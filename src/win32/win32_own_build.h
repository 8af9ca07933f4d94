// launcher.exe's own program file under Windows: a successor is started with
// the predecessor's process id in its environment, waits for it to end, and
// then moves itself over the predecessor's file (a running program can be
// renamed, not overwritten; once the predecessor is gone its file can be
// replaced in one step).
#pragma once

#include <filesystem>

#include "platform/own_build.h"

namespace win32 {

class Win32OwnBuild : public platform::OwnBuild {
 public:
  // In a successor: waits at most 20 seconds for the predecessor to end, then
  // takes its file's place. Before anything else of the program runs, so that
  // the single-instance guards find the predecessor gone.
  Win32OwnBuild();
  std::filesystem::path file() override { return file_; }
  bool handedOver() override { return handedOver_; }
  bool startSuccessor(const std::filesystem::path& build) override;

 private:
  std::filesystem::path file_;
  bool handedOver_ = false;
};

}  // namespace win32
