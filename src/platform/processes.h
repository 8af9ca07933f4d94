// Starting other programs: the game.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts the program file `executable` (a full path, never searched for) with
  // the command line made of the quoted path followed by `arguments` (code page
  // 1252), in `workingFolder`, its window shown. False when it did not start.
  virtual bool start(const std::filesystem::path& executable, const std::string& arguments,
                     const std::filesystem::path& workingFolder) = 0;
};

}  // namespace platform
