// Starting the game: CreateProcess on a full path, never a search.
#pragma once

#include "platform/processes.h"

namespace win32 {

class Win32Processes : public platform::Processes {
 public:
  bool start(const std::filesystem::path& executable, const std::string& arguments,
             const std::filesystem::path& workingFolder) override;
};

}  // namespace win32
