// The threads that serve connections.
#include "worker_pool.h"

#include <pthread.h>

#include <exception>

namespace site {

WorkerPool::WorkerPool(std::size_t threads, std::function<void(const std::string&)> onError)
    : onError_(std::move(onError)) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    // Linux thread names hold at most 15 bytes, so the name is cut: worker 1000 becomes
    // "site-worker-100".
    threads_.emplace_back([this, i] {
      ::pthread_setname_np(::pthread_self(), ("site-worker-" + std::to_string(i)).substr(0, 15).c_str());
      work();
    });
  }
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Notified after the lock is released, so the woken worker need not wait for it.
  wake_.notify_one();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    // The joinable check lets a second shutdown, such as the destructor's after an explicit call,
    // skip threads already joined.
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
      // Only an empty queue ends a worker, so after closing every task still queued runs before
      // the threads join.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // No exception leaves a worker: it would end the whole server.
    try {
      task();
    } catch (const std::exception& e) {
      onError_(e.what());
    } catch (...) {
      onError_("unknown exception");
    }
  }
}

}  // namespace site
