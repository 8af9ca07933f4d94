/*
 * Runs jobs on detached threads that share one State with the pool through a shared_ptr, so they
 * can outlive the pool object. A job goes to the queue when more threads are counted idle than
 * jobs wait, and to a new thread otherwise. After each job a thread waits again unless closing is
 * set or kMostIdle already wait. KeptJob runs one stoppable job at a time on such threads, tracked
 * through a shared Run that the job marks ended.
 */
#include "update/transfer_threads.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace update {

TransferThreads::TransferThreads(std::function<void()> onThreadStart)
    : onThreadStart_(std::move(onThreadStart)), state_(std::make_shared<State>()) {}

TransferThreads::~TransferThreads() {
  // Setting closing under the mutex and waking every waiter makes idle threads return; a busy
  // thread returns when it checks closing after its job.
  std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->wake.notifyAll();
}

void TransferThreads::prestart(std::size_t count) {
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->idle >= count || state_->idle >= kMostIdle) return;
      ++state_->idle;  // counted as idle from now: it takes a job as soon as it waits
    }
    try {
      std::thread([state = state_, start = onThreadStart_] {
        if (start) start();
        serve(state, nullptr);
      }).detach();
    } catch (...) {
      // A thread that never started must not stay counted, or run() would queue jobs that no
      // thread takes.
      std::lock_guard lock(state_->mutex);
      --state_->idle;
      throw;
    }
  }
}

std::size_t TransferThreads::idle() const {
  std::lock_guard lock(state_->mutex);
  // Each queued job already has an idle thread counted for it: 3 idle and 1 queued gives 2.
  return state_->idle - std::min(state_->idle, state_->jobs.size());
}

void TransferThreads::run(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->idle > state_->jobs.size()) {
      state_->jobs.push_back(std::move(job));
      state_->wake.notifyOne();
      return;
    }
  }
  // The thread holds the shared state, so it may outlive this object.
  std::thread([state = state_, start = onThreadStart_, job = std::move(job)]() mutable {
    if (start) start();
    serve(state, std::move(job));
  }).detach();
}

void TransferThreads::serve(const std::shared_ptr<State>& state, std::function<void()> job) {
  std::unique_lock lock(state->mutex);
  if (!job) {
    // Started idle: already counted.
    state->wake.wait(lock, [&] { return state->closing || !state->jobs.empty(); });
    --state->idle;
    if (state->jobs.empty()) return;  // closing
    job = std::move(state->jobs.front());
    state->jobs.pop_front();
  }
  for (;;) {
    lock.unlock();
    job();
    job = nullptr;  // what the job owned goes before the thread waits
    lock.lock();
    if (state->closing || state->idle >= kMostIdle) return;
    ++state->idle;
    state->wake.wait(lock, [&] { return state->closing || !state->jobs.empty(); });
    --state->idle;
    if (state->jobs.empty()) return;  // closing
    job = std::move(state->jobs.front());
    state->jobs.pop_front();
  }
}

KeptJob::~KeptJob() {
  requestStop();
  wait();
}

std::shared_ptr<KeptJob::Run> KeptJob::current() const {
  std::lock_guard lock(mutex_);
  return run_;
}

void KeptJob::start(TransferThreads& threads, std::function<void(std::stop_token)> job) {
  requestStop();
  wait();
  auto run = std::make_shared<Run>();
  threads.run([run, job = std::move(job)] {
    // running is set false only after the job returns, and under the run's mutex, so wait() cannot
    // miss the notification.
    job(run->stop.get_token());
    std::lock_guard lock(run->mutex);
    run->running = false;
    run->ended.notifyAll();
  });
  std::lock_guard lock(mutex_);
  run_ = std::move(run);
}

void KeptJob::requestStop() {
  if (const auto run = current()) run->stop.request_stop();
}

void KeptJob::wait() {
  const auto run = current();
  if (!run) return;
  std::unique_lock lock(run->mutex);
  run->ended.wait(lock, [&] { return !run->running; });
}

}  // namespace update
