// The subcommands of launcher-tool. Each adds itself to the application; when
// chosen, it runs and leaves the process's exit code in `exitCode`.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace tool {

using AddCommand = void (*)(CLI::App& app, int& exitCode);

void addPublishCommand(CLI::App& app, int& exitCode);
void addProtectCommand(CLI::App& app, int& exitCode);
void addConfigCommand(CLI::App& app, int& exitCode);
void addDecodeCommand(CLI::App& app, int& exitCode);
void addCrcCommand(CLI::App& app, int& exitCode);
void addUpdateCommand(CLI::App& app, int& exitCode);
void addKeygenCommand(CLI::App& app, int& exitCode);
void addPruneCommand(CLI::App& app, int& exitCode);
void addRotateKeyCommand(CLI::App& app, int& exitCode);
void addSignExeCommand(CLI::App& app, int& exitCode);
void addInstallerCommand(CLI::App& app, int& exitCode);

// Exit codes: 0 done, 1 the command failed (its message is on standard
// error), 2 the command line was wrong.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs `command`, turning an error it raises into a message on standard
// error and kExitFailure.
int runReportingErrors(const std::function<int()>& command);

// "launcher-tool: " + text on standard error.
void printError(const std::string& text);
void printWarning(const std::string& text);

}  // namespace tool
