// The error the tool's operations raise: its text is what the operator reads.
#pragma once

#include <stdexcept>
#include <string>

namespace tool {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's text for an errno value.
std::string systemErrorText(int errnoValue);

}  // namespace tool
