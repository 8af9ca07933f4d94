/*
 * Runs jobs on detached helper threads that share one State (mutex, condition, job queue, idle
 * count and closing flag) through a shared_ptr, so a helper can outlive the HelperThreads that
 * started it. run() queues a job only when an idle helper is free to take it, and otherwise starts
 * a new thread. prestart() starts waiting threads ahead of need. After each job, serve() puts the
 * helper back among the idle ones and waits for the next queued job, unless closing is set or
 * kMostIdle helpers are idle already. The destructor sets closing and wakes every waiter, and each
 * waiter then returns.
 */
#include "win32/helper_threads.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "win32/message_pump.h"

namespace win32 {

HelperThreads::HelperThreads(const wchar_t* name) : name_(name), state_(std::make_shared<State>()) {}

HelperThreads::~HelperThreads() {
  std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->wake.notifyAll();
}

void HelperThreads::run(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    // Idle helpers leave the count only once they wake, so queued jobs are set against them: with
    // 2 idle and 1 queued, the new job is queued as the second; with 2 idle and 2 queued, a new
    // thread starts instead.
    if (state_->idle > static_cast<int>(state_->jobs.size())) {
      state_->jobs.push_back(std::move(job));
      state_->wake.notifyOne();
      return;
    }
  }
  // The helper holds the shared state, so it may outlive this object.
  std::thread([state = state_, name = name_, job = std::move(job)]() mutable {
    nameThisThread(name);
    serve(state, std::move(job));
  }).detach();
}

void HelperThreads::prestart(std::size_t count) {
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      // The count is capped: prestart(20) stops once 16 helpers are idle or starting.
      if (state_->idle >= static_cast<int>(std::min<std::size_t>(count, kMostIdle))) return;
      ++state_->idle;  // counted from now: it takes a job as soon as it waits
    }
    try {
      std::thread([state = state_, name = name_] {
        nameThisThread(name);
        std::unique_lock lock(state->mutex);
        state->wake.wait(lock, [&] { return state->closing || !state->jobs.empty(); });
        --state->idle;
        if (state->jobs.empty()) return;  // closing
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        serve(state, std::move(job));
      }).detach();
    } catch (...) {
      // The thread never started, so the idle slot reserved for it is given back before the error
      // goes on.
      std::lock_guard lock(state_->mutex);
      --state_->idle;
      throw;
    }
  }
}

void HelperThreads::serve(const std::shared_ptr<State>& state, std::function<void()> job) {
  for (;;) {
    job();
    job = nullptr;  // what the job owned goes before the helper waits
    std::unique_lock lock(state->mutex);
    // With 16 helpers already waiting, this one ends instead of becoming a seventeenth.
    if (state->closing || state->idle >= kMostIdle) return;
    ++state->idle;
    state->wake.wait(lock, [&] { return state->closing || !state->jobs.empty(); });
    --state->idle;
    // Woken with nothing queued means closing was set; the helper ends without another job.
    if (state->jobs.empty()) return;  // closing
    job = std::move(state->jobs.front());
    state->jobs.pop_front();
  }
}

}  // namespace win32
