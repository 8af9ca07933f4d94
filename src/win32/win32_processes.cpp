#include "win32/win32_processes.h"

#include <windows.h>

#include "win32/wide_text.h"

namespace win32 {

bool Win32Processes::start(const std::filesystem::path& executable, const std::string& arguments,
                           const std::filesystem::path& workingFolder) {
  // The program is named by its full path, so neither PATH nor the current
  // folder is searched; the command line repeats it quoted, as programs
  // expect their own name first.
  const std::wstring program = executable.wstring();
  std::wstring commandLine = L"\"" + program + L"\"" + widen(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.wstring().c_str(), &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace win32
