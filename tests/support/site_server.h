// SiteServer: a launcher-site child process on a loopback port chosen by the
// system, owned by a test. Starting it waits for its "listening on" line;
// destroying it stops it (SIGTERM, then SIGKILL), also when the test fails.
//
// The executable comes from the compile definition LAUNCHER_SITE_EXE
// (target_compile_definitions(<test> PRIVATE LAUNCHER_SITE_EXE="$<TARGET_FILE:launcher-site>"))
// or from Options::executable.
//
//   testing_support::SiteServer site(siteFolder);
//   httplib::Client client(site.host(), site.port());   // or curl on site.baseUrl()
//   ...
//   EXPECT_EQ(site.stop(), 0);                           // optional: exit code
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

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

  // Starts the server on `root`; throws std::runtime_error when it does not
  // print its listening line within the start timeout (the child is stopped).
  explicit SiteServer(const std::filesystem::path& root) : SiteServer(root, Options{}) {}

  SiteServer(const std::filesystem::path& root, const Options& options) {
    start(root, options);
  }

  ~SiteServer() { stop(); }

  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  std::string hostPort() const { return host_ + ":" + std::to_string(port_); }
  std::string baseUrl() const { return "http://" + hostPort(); }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Sends SIGTERM, waits up to `timeout`, then SIGKILL. Returns the exit code,
  // 128 + signal number when the server died of a signal, or the code of the
  // first stop when it has stopped already.
  int stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    return stopWith(SIGTERM, timeout);
  }

  // As stop(), with another signal first (SIGINT, ...).
  int stopWith(int signalNumber, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return exitCode_;
    ::kill(pid_, signalNumber);
    if (!waitForExit(timeout)) {
      ::kill(pid_, SIGKILL);
      waitForExit(std::chrono::milliseconds(-1));
    }
    closeFd(pidFd_);
    closeFd(stdoutFd_);
    pid_ = -1;
    return exitCode_;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void start(const std::filesystem::path& root, const Options& options) {
    std::vector<std::string> args = {options.executable.string(), "--root", root.string(),
                                     "--listen", "127.0.0.1:0"};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw error("pipe2");
    stdoutFd_ = pipeFds[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (!options.stderrFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
      closeFd(stdoutFd_);
      throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
    }
    pid_ = pid;
    pidFd_ = ::pidfd_open(pid_, 0);

    const auto line = readFirstLine(options.startTimeout);
    const std::string prefix = "listening on http://";
    if (!line || line->rfind(prefix, 0) != 0) {
      stop();
      throw std::runtime_error("launcher-site did not start (first line: \"" +
                               line.value_or("<none>") + "\")");
    }
    const auto hostPort = line->substr(prefix.size());
    const auto colon = hostPort.rfind(':');
    host_ = hostPort.substr(0, colon);
    port_ = std::stoi(hostPort.substr(colon + 1));
  }

  // The first line of the child's standard output, without its line end;
  // empty optional on timeout or when the child closes its output first.
  std::optional<std::string> readFirstLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{stdoutFd_, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char c;
      const auto n = ::read(stdoutFd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

  // Reaps the child when it ends within `timeout` (negative: no limit).
  bool waitForExit(std::chrono::milliseconds timeout) {
    if (pidFd_ >= 0 && timeout.count() >= 0) {
      pollfd pfd{pidFd_, POLLIN, 0};
      const auto deadline = Clock::now() + timeout;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        break;
      }
    } else if (timeout.count() >= 0) {
      // No pidfd on this kernel: check in short steps until the deadline.
      const auto deadline = Clock::now() + timeout;
      for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) return recordStatus(status);
        if (Clock::now() >= deadline) return false;
        ::usleep(20000);
      }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return recordStatus(status);
  }

  bool recordStatus(int status) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  static std::runtime_error error(const char* what) {
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int stdoutFd_ = -1;
  int exitCode_ = -1;
  std::string host_;
  int port_ = 0;
};

}  // namespace testing_support
