// RecordingServer: an HTTP server on a free loopback port, in the test's own
// process, whose handlers record the requests they answer. Destroying it stops
// it, also when the test fails.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RecordingServer {
 public:
  struct Seen {
    std::string method, path, version, body;
    httplib::Headers headers;
    int remotePort = -1;
  };

  RecordingServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server that is not listening yet, so the destructor
    // could wait for ever: wait (bounded) until it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~RecordingServer() {
    server_.stop();
    thread_.join();
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  httplib::Server& routes() { return server_; }
  // Handlers call this before they answer, so the record exists before the reply is sent.
  void record(const httplib::Request& req) {
    httplib::Headers sent = req.headers;
    // httplib files the connection's addresses among the headers; they were not sent.
    for (const char* added : {"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"}) sent.erase(added);
    std::lock_guard lock(mutex_);
    seen_.push_back({req.method, req.path, req.version, req.body, std::move(sent), req.remote_port});
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

}  // namespace testing_support
