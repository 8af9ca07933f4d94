// Starting other programs: the game, the shop program, and addresses handed
// to the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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
  // The folder of the launcher's own program file.
  virtual std::filesystem::path programFolder() = 0;
  // Has the shell open a program file with `parameters` (code page 1252), in
  // the launcher's working folder, its window shown normally. True when the
  // shell reports success.
  virtual bool openFile(const std::filesystem::path& file, const std::string& parameters) = 0;
  // Has the shell open an address with the verb "Open", owned by the main
  // window and hidden; the outcome is not reported.
  virtual void openAddress(const std::string& address) = 0;
  // The exit code of the program start() last started, once it has ended;
  // nothing while it runs or where it is not known.
  virtual std::optional<std::uint32_t> exitCodeOfLastStarted() { return std::nullopt; }
};

}  // namespace platform
