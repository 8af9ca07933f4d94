// SiteServer: a launcher-site child process on a loopback port chosen by the
// system, owned by a test. Starting it waits (bounded) for its "listening on"
// line; destroying it stops it (SIGTERM, then SIGKILL), also when the test fails.
//
// The executable comes from the compile definition LAUNCHER_SITE_EXE
//   target_compile_definitions(<test> PRIVATE LAUNCHER_SITE_EXE="$<TARGET_FILE:launcher-site>")
// or from Options::executable.
//
//   testing_support::SiteServer site(siteFolder);
//   httplib::Client client(site.host(), site.port());   // or curl on site.baseUrl()
//   ...
//   EXPECT_EQ(site.stop(), 0);                           // optional: the exit code
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace testing_support {

class SiteServer {
 public:
  struct Options {
    // Arguments after "--root DIR --listen 127.0.0.1:0".
    std::vector<std::string> extraArgs;
    // Where the server's standard error (one line per request) goes; empty:
    // the test's own standard error.
    std::filesystem::path stderrFile;
    std::filesystem::path executable =
#ifdef LAUNCHER_SITE_EXE
        LAUNCHER_SITE_EXE;
#else
        "launcher-site";
#endif
    std::chrono::milliseconds startTimeout{10000};
  };

  // Starts the server on the site folder `root`. Throws std::runtime_error when
  // it does not announce itself within the start time-out (it is then stopped).
  explicit SiteServer(const std::filesystem::path& root) : SiteServer(root, Options{}) {}

  SiteServer(const std::filesystem::path& root, const Options& options) {
    std::vector<std::string> argv = {options.executable.string(), "--root", root.string(),
                                     "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    ChildProcess::Options childOptions;
    childOptions.captureStdout = true;
    childOptions.stderrFile = options.stderrFile;
    process_ = std::make_unique<ChildProcess>(argv, childOptions);

    const auto line = process_->readStdoutLine(options.startTimeout);
    const std::string prefix = "listening on http://";
    if (!line || line->rfind(prefix, 0) != 0) {
      process_.reset();
      throw std::runtime_error("launcher-site did not start (first line: \"" +
                               line.value_or("<none>") + "\")");
    }
    const auto hostPort = line->substr(prefix.size());
    const auto colon = hostPort.rfind(':');
    host_ = hostPort.substr(0, colon);
    port_ = std::stoi(hostPort.substr(colon + 1));
  }

  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  std::string hostPort() const { return host_ + ":" + std::to_string(port_); }
  std::string baseUrl() const { return "http://" + hostPort(); }
  pid_t pid() const { return process_->pid(); }

  // Sends SIGTERM, waits up to `timeout`, then SIGKILL. Returns the exit code
  // (0 for a clean stop), 128 + signal number when it died of a signal.
  int stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    return process_->stop(SIGTERM, timeout);
  }
  // As stop(), with another signal first (SIGINT, ...).
  int stopWith(int signalNumber, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    return process_->stop(signalNumber, timeout);
  }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string host_;
  int port_ = 0;
};

}  // namespace testing_support
