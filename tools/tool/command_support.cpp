// What every subcommand shares: error reporting and exit codes.
#include <cstdio>
#include <exception>
#include <string>

#include "tool/commands.h"

namespace tool {

void printError(const std::string& text) { std::fprintf(stderr, "launcher-tool: %s\n", text.c_str()); }

void printWarning(const std::string& text) { std::fprintf(stderr, "launcher-tool: warning: %s\n", text.c_str()); }

int runReportingErrors(const std::function<int()>& command) {
  try {
    return command();
  } catch (const std::exception& e) {
    printError(e.what());
    return kExitFailure;
  }
}

}  // namespace tool
