/*
 * Starts programs with CreateProcessW and opens files and addresses through ShellExecuteW. The
 * handle of the most recently started process is kept so its exit code can be asked for later, and
 * it is closed when the next program starts or on destruction.
 */
#include "win32/win32_processes.h"

#include <shellapi.h>

#include "win32/wide_text.h"

namespace win32 {

bool Win32Processes::start(const std::filesystem::path& executable, const std::string& arguments,
                           const std::filesystem::path& workingFolder) {
  // The program is named by its full path, so neither PATH nor the current
  // folder is searched; the command line repeats it quoted, as programs
  // expect their own name first.
  const std::wstring program = executable.wstring();
  // The arguments follow the closing quote directly, so any separating space must come from the
  // arguments themselves; the string stays non-const because CreateProcessW may write into its
  // buffer.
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
  // Only the latest process is kept: starting another closes the previous one's handle, and its
  // exit code can no longer be read.
  if (lastStarted_) CloseHandle(lastStarted_);
  lastStarted_ = started.hProcess;
  return true;
}

Win32Processes::~Win32Processes() {
  if (lastStarted_) CloseHandle(lastStarted_);
}

std::optional<std::uint32_t> Win32Processes::exitCodeOfLastStarted() {
  DWORD code = 0;
  // Gives nothing while no process was started, the query fails, or the process is still running.
  if (!lastStarted_ || !GetExitCodeProcess(lastStarted_, &code) || code == STILL_ACTIVE) return std::nullopt;
  return code;
}

std::filesystem::path Win32Processes::programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the full buffer size when it truncates: a 300-character path fills
  // the 260-character buffer, so the buffer is doubled to 520 and the name is read again.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

bool Win32Processes::openFile(const std::filesystem::path& file, const std::string& parameters) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, nullptr, file.wstring().c_str(), widen(parameters).c_str(), nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32.
  return result > 32;
}

void Win32Processes::openAddress(const std::string& address) {
  ShellExecuteW(owner_, L"Open", widen(address).c_str(), L"", nullptr, SW_HIDE);
}

}  // namespace win32
