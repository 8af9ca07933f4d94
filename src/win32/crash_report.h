// The crash report: a crash on any thread (an unhandled exception, std::terminate,
// abort) leaves a minidump "launcher-crash-YYYYMMDD-HHMMSS.dmp" in the client
// folder, names it in the support log's last line, tells the player where it
// is and ends the process. At most the five newest dumps are kept.
#pragma once

#include <filesystem>
#include <string_view>

namespace win32 {

inline constexpr int kKeptCrashDumps = 5;
inline constexpr unsigned kCrashExitCode = 0xC0DE;

// Once, early on the main thread. Everything the handler needs (paths, texts)
// is made here, so that the handler itself allocates nothing.
// `caption`: the message's title (code page 1252).
void installCrashReport(const std::filesystem::path& clientFolder, std::string_view caption);

// Deletes the oldest dumps beyond kKeptCrashDumps.
void pruneCrashDumps();

}  // namespace win32
