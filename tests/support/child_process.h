// ChildProcess: a program a test starts and owns. Destroying it stops the
// program (a signal, a bounded wait, then SIGKILL), also when the test fails.
// Every wait has a time-out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

class ChildProcess {
 public:
  struct Options {
    // Read the program's standard output with readStdoutLine(); otherwise it
    // shares the test's.
    bool captureStdout = false;
    // Where the program's standard error goes; empty: the test's own.
    std::filesystem::path stderrFile;
    // Signal that asks the program to end when the ChildProcess is destroyed.
    int stopSignal = SIGTERM;
  };

  // argv[0] is the program's path. Throws std::runtime_error when it cannot start.
  ChildProcess(std::vector<std::string> argv, const Options& options) : stopSignal_(options.stopSignal) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (options.captureStdout) {
      if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
      }
      stdoutFd_ = pipeFds[0];
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    if (!options.stderrFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (spawned != 0) {
      closeFd(stdoutFd_);
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    pid_ = pid;
    // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }

  ~ChildProcess() { stop(stopSignal_); }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // The next line of the captured standard output, without its line end;
  // empty optional on time-out or when the program closes its output first.
  std::optional<std::string> readStdoutLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
      const int ready = pollUntil(stdoutFd_, deadline);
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

  // Waits up to `timeout` for the program to end by itself. Its exit code (as
  // stop() gives it), or an empty optional when it is still running.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return exitCode_;
    if (!reap(timeout)) return std::nullopt;
    release();
    return exitCode_;
  }

  // Sends `signalNumber`, waits up to `timeout` for the end, then SIGKILL.
  // Returns the exit code, 128 + the signal number when the program died of a
  // signal, or the first result when it has been stopped already.
  int stop(int signalNumber, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    if (pid_ <= 0) return exitCode_;
    ::kill(pid_, signalNumber);
    if (!reap(timeout)) {
      ::kill(pid_, SIGKILL);
      reap(std::nullopt);
    }
    release();
    return exitCode_;
  }
  int stop() { return stop(stopSignal_); }

 private:
  using Clock = std::chrono::steady_clock;

  static int pollUntil(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count())));
  }

  // Collects the exit status when the program ends within `timeout` (none: no limit).
  bool reap(std::optional<std::chrono::milliseconds> timeout) {
    if (timeout) {
      const auto deadline = Clock::now() + *timeout;
      if (pidFd_ >= 0) {
        int ready;
        while ((ready = pollUntil(pidFd_, deadline)) < 0 && errno == EINTR) {
        }
        if (ready <= 0) return false;
      } else {
        // No pidfd on this kernel: check in short steps until the deadline.
        for (;;) {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) return record(status);
          if (Clock::now() >= deadline) return false;
          ::usleep(20000);
        }
      }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return record(status);
  }

  void release() {
    closeFd(pidFd_);
    closeFd(stdoutFd_);
    pid_ = -1;
  }

  bool record(int status) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  int stopSignal_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int stdoutFd_ = -1;
  int exitCode_ = -1;
};

}  // namespace testing_support
