// RecordingProxy: an HTTP proxy on a free loopback port, in the test's own
// process. It records each request line as it came (the absolute-form target a
// client sends to a proxy) and passes the request on to one origin, whatever
// host the target names: a client told to reach http://game.example:PORT/
// through it reaches the test's site on loopback, and a request that went
// straight to the site leaves no record here. Destroying it stops it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RecordingProxy {
 public:
  RecordingProxy(std::string originHost, int originPort)
      : originHost_(std::move(originHost)), originPort_(originPort) {
    const auto pass = [this](const httplib::Request& req, httplib::Response& res) { forward(req, res); };
    server_.Get(".*", pass);
    server_.Post(".*", pass);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~RecordingProxy() {
    server_.stop();
    thread_.join();
  }
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  // "http://127.0.0.1:PORT", as http_proxy names it.
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // "GET http://game.example:PORT/Lista/Lista.rar", one per request, in order.
  std::vector<std::string> requestLines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void forward(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(req.method + " " + req.target);
    }
    // The origin-form of the target: its path and query.
    std::string path = req.target;
    if (const auto scheme = path.find("://"); scheme != std::string::npos) {
      const auto slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    httplib::Request out;
    out.method = req.method;
    out.path = path;
    out.body = req.body;
    for (const auto& [name, value] : req.headers) {
      if (name == "Proxy-Connection" || name == "Connection" || name == "Content-Length" ||
          name.rfind("LOCAL_", 0) == 0 || name.rfind("REMOTE_", 0) == 0) {
        continue;
      }
      out.headers.emplace(name, value);
    }
    httplib::Client origin(originHost_, originPort_);
    const auto reply = origin.send(out);
    if (!reply) {
      res.status = 502;
      return;
    }
    res.status = reply->status;
    std::string type = "application/octet-stream";
    for (const auto& [name, value] : reply->headers) {
      if (name == "Content-Type") type = value;
      if (name == "Content-Type" || name == "Content-Length" || name == "Transfer-Encoding" ||
          name == "Connection" || name == "Keep-Alive") {
        continue;
      }
      res.headers.emplace(name, value);
    }
    res.set_content(reply->body, type.c_str());
  }

  std::string originHost_;
  int originPort_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testing_support
