// Running another program (found on PATH) without a shell, so that file names
// reach it as they are, and collecting what it printed for the operator.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tool {

struct ProgramResult {
  // The exit code; 128 + the signal number when the program died of a signal.
  int exitCode = 0;
  // Its standard output and standard error, interleaved as written.
  std::string output;
};

// Runs argv[0] (searched on PATH) with its standard input closed. A program
// still running after `timeout` is killed and reported as failed. Throws
// ToolError when it cannot be started at all.
ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::seconds timeout);

}  // namespace tool
