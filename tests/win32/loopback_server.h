// LoopbackServer: a tiny HTTP server on a free 127.0.0.1 port inside the
// Windows test program, answering one connection at a time with the raw bytes
// a test's handler gives. It records every request's head before answering,
// can hold a reply until released, and is stopped by its destructor, also
// when a test fails.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

struct SeenRequest {
  std::string requestLine;                                  // "GET /x HTTP/1.1"
  std::string target;                                       // "/x"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent

  // The values of the headers named `name` (letters compared without case).
  std::vector<std::string> values(std::string_view name) const;
};

struct Reply {
  std::string first;          // sent at once
  bool hold = false;          // then wait for release() (at most kHoldLimit)
  std::string afterRelease;   // sent once released
};

// "HTTP/1.1 <status>" with the headers, Content-Length when `withLength`, and
// "Connection: close".
std::string httpReply(int status, std::string_view body, std::string_view extraHeaders = {},
                      bool withLength = true);

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;
  // A held reply goes on by itself after this long, so that no test can hang on it.
  static constexpr std::chrono::seconds kHoldLimit{20};

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<SeenRequest> requests();
  // Waits until `count` requests have arrived; false after `timeout`.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Lets held replies go on.
  void release();
  // False when a held reply went on because of the hold limit, not release().
  bool releasedInTime();

 private:
  void serve();
  void answer(SOCKET client);

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  HANDLE acceptReady_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE released_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SeenRequest> requests_;
  bool heldTooLong_ = false;
  std::thread thread_;
};

}  // namespace testing_support
