// launcher.exe's program file in a test's client folder, and what the
// controller asked of it: the successor it started and how that went.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/own_build.h"

namespace fakes {

struct OwnBuild : platform::OwnBuild {
  std::filesystem::path program;
  bool inHandOver = false;
  bool starts = true;
  bool comesUp = true;                 // the started successor comes up
  std::function<void()> whileAwaited;  // what happens while this process waits for it
  std::optional<std::string> started;  // the successor's content when it was started
  int cameUpCalls = 0;
  std::filesystem::path file() override { return program; }
  bool handedOver() override { return inHandOver; }
  bool startSuccessor(const std::filesystem::path& build) override {
    EXPECT_EQ(build.parent_path(), program.parent_path());
    std::ifstream in(build, std::ios::binary);
    started = std::string(std::istreambuf_iterator<char>(in), {});
    return starts;
  }
  bool awaitSuccessor() override {
    if (whileAwaited) whileAwaited();
    return comesUp;
  }
  void cameUp() override { ++cameUpCalls; }
};

}  // namespace fakes
