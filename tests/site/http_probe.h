// Talking to a server from a test: whole requests through libcurl, and raw
// request bytes over a socket for what a client library would normalise or
// refuse to send. Every call has a time-out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace site_test {

struct HttpReply {
  long status = 0;  // 0 when no reply came
  std::string headers;
  std::string body;
};

// One request with libcurl; `headers` as "Name: value".
HttpReply curlRequest(const std::string& url, const std::string& method = "GET",
                      const std::string& body = {}, const std::vector<std::string>& headers = {});

struct RawReply {
  std::string bytes;    // everything the server sent
  bool closed = false;  // the server closed the connection within the time-out
  int status() const;   // of the first response; 0 when there is none
  std::string body() const;  // after the first blank line
};

// Sends `request` as it is (while reading, so that a server that answers early
// does not block the sender) and reads until the server closes the connection
// or the time-out passes.
RawReply rawExchange(const std::string& host, int port, std::string_view request,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// As a simple client does it: sends the whole request first (as far as the
// server takes it), then reads the reply until the server closes the connection
// or the time-out passes.
RawReply sendThenReceive(const std::string& host, int port, std::string_view request,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// A connected loopback socket, closed on destruction.
class RawConnection {
 public:
  RawConnection(const std::string& host, int port, int receiveBuffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool sendAll(std::string_view bytes);
  // Reads up to `max` bytes; empty at the end of the stream or on time-out.
  std::string receiveSome(std::size_t max, std::chrono::milliseconds timeout);
  // Reads until `count` bytes have come, the stream ends or the time-out passes.
  std::string receiveExactly(std::size_t count, std::chrono::milliseconds timeout);
  // Reads and drops what comes until the server closes the connection; false
  // when it is still open after `timeout`.
  bool closedWithin(std::chrono::milliseconds timeout);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace site_test
