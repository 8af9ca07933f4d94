// One client connection as httplib reads and writes it, with the limits that
// keep a hostile or stalled client from holding a worker or memory: a deadline
// and a size cap for each request's line and headers, a cap on its body, and
// time-outs on reads and writes that only fire when nothing moves. It can also
// rename one header field as a request's head is read, to keep a field away
// from httplib's own handling of it.
#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace site {

struct ConnectionLimits {
  // Wait for the first byte of the next request on an open connection.
  std::chrono::milliseconds idleTimeout{5000};
  // A request line and its headers must arrive within this time of their first
  // byte (a client trickling its headers is dropped).
  std::chrono::milliseconds requestTimeout{30000};
  // Longest wait for the next bytes of a request body.
  std::chrono::milliseconds readTimeout{30000};
  // Longest wait for the client to take more of a reply; a slow reader that
  // keeps taking bytes is served for as long as the transfer lasts.
  std::chrono::milliseconds writeTimeout{60000};
  // Request line plus headers. httplib answers 414 for a request line over
  // 8192 bytes and 400 for a longer header line; this cap ends a head that
  // never stops.
  std::size_t maxHeadBytes = 64 * 1024;
  // Request body (the configuration request's form; nothing else takes one).
  std::size_t maxBodyBytes = 64 * 1024;
  std::size_t maxRequestsPerConnection = 100;
};

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int socket, const ConnectionLimits& limits);

  ConnectionStream(const ConnectionStream&) = delete;
  ConnectionStream& operator=(const ConnectionStream&) = delete;

  // Waits up to the idle time-out for the next request; false when the client
  // closed the connection, sent nothing or the socket failed.
  bool waitForRequest();
  // Starts the limits and counters of one request.
  void beginRequest();
  // Bytes written since beginRequest().
  std::uint64_t bytesWritten() const { return bytesWritten_; }
  // From now on, a line of a request's head whose field name is `from` (in any
  // case, directly followed by its colon) reaches the reader with the name `to`
  // instead; the rest of the line is left as it is. `to` holds no CR or LF.
  void renameHeaderField(std::string_view from, std::string_view to);
  // Before closing after an error reply: the client may still be sending (the
  // rest of an oversized head or body), and closing with unread bytes resets
  // the connection, which can destroy the reply before the client reads it. So
  // the sending side is shut and what still arrives is dropped, for a short
  // while and up to a bounded amount.
  void lingerBeforeClose();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Receives into the buffer, after what it still holds (moved to its start);
  // >0 bytes, 0 at the client's end of stream, -1 on time-out or error.
  ssize_t fill(std::chrono::milliseconds timeout);
  // At the start of a line of the head: when the line starts with the renamed
  // field's name and colon, the new name goes out in place of the old one.
  void renameAtLineStart();
  std::chrono::milliseconds readWait() const;
  std::size_t readAllowance() const;
  void account(const char* data, std::size_t size);

  int socket_;
  ConnectionLimits limits_;
  std::array<char, 16 * 1024> buffer_{};
  std::size_t bufferBegin_ = 0;
  std::size_t bufferEnd_ = 0;

  bool inHead_ = true;
  std::uint32_t headTail_ = 0;  // the last four head bytes delivered, to spot the blank line
  std::size_t headBytes_ = 0;
  std::size_t bodyBytes_ = 0;
  Clock::time_point headDeadline_;
  std::uint64_t bytesWritten_ = 0;

  std::string renameFrom_;  // lower case, with the colon; empty: no renaming
  std::string renameTo_;
  std::string_view pending_;  // of renameTo_: delivered before the buffer's bytes
  bool atLineStart_ = true;   // the next byte of the head starts a line
};

}  // namespace site
