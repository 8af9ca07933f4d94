// A test program that crashes on purpose, through the launcher's own crash
// report: a null write on a worker thread, after one line in the support log.
// Usage: crash_probe CLIENT_FOLDER
#include <windows.h>

#include <filesystem>
#include <thread>

#include "platform/log_file.h"
#include "win32/crash_report.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  win32::installCrashReport(folder, "Launcher");
  {
    platform::LogFile log(folder / "launcher.log");
    log.write("crash probe: about to crash on a worker thread");
  }
  std::thread worker([] {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  });
  worker.join();
  return 0;
}
