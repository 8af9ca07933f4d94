// The threads that serve connections: httplib hands each accepted connection to
// this queue, and one worker serves it until it closes. The pool size is thus
// the number of connections served at once; later ones wait in the queue.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace site {

class WorkerPool final : public httplib::TaskQueue {
 public:
  // `onError` receives the text of an exception that escaped a task.
  WorkerPool(std::size_t threads, std::function<void(const std::string&)> onError);
  ~WorkerPool() override;

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> task) override;
  // Runs the tasks still queued, then joins the workers.
  void shutdown() override;

 private:
  void work();

  std::function<void(const std::string&)> onError_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace site
