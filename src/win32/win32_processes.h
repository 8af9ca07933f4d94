// Starting other programs: the game with CreateProcess on a full path (never
// a search), the shop program and addresses through the shell.
#pragma once

#include <windows.h>

#include "platform/processes.h"

namespace win32 {

class Win32Processes : public platform::Processes {
 public:
  // `owner`: the main window, owner of what the shell shows for an address.
  explicit Win32Processes(HWND owner = nullptr) : owner_(owner) {}
  ~Win32Processes() override;
  Win32Processes(const Win32Processes&) = delete;
  Win32Processes& operator=(const Win32Processes&) = delete;
  bool start(const std::filesystem::path& executable, const std::string& arguments,
             const std::filesystem::path& workingFolder) override;
  std::filesystem::path programFolder() override;
  bool openFile(const std::filesystem::path& file, const std::string& parameters) override;
  void openAddress(const std::string& address) override;
  std::optional<std::uint32_t> exitCodeOfLastStarted() override;

 private:
  HWND owner_;
  HANDLE lastStarted_ = nullptr;  // kept for its exit code
};

}  // namespace win32
