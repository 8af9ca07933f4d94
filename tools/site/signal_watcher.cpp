// SIGINT and SIGTERM, handled on a thread of their own.
#include "signal_watcher.h"

#include <pthread.h>
#include <signal.h>

namespace site {

namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  const auto set = watchedSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "site-signals");
    const auto signals = watchedSignals();
    int signalNumber = 0;
    while (::sigwait(&signals, &signalNumber) != 0) {
    }
    // The destructor wakes the thread with a signal of its own: not a request.
    if (closing_) return;
    received_ = signalNumber;
    onSignal_(signalNumber);
  });
}

SignalWatcher::~SignalWatcher() {
  closing_ = true;
  if (received_ == 0) ::pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace site
