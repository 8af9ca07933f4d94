// The server's log on standard error: one line per request and the operator's
// notes (a missing configuration file, ...). Lines from different threads never
// interleave.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace site {

// "METHOD TARGET STATUS BYTES[ RANGE]": the target as the client sent it, with
// bytes outside printable ASCII written as %XX; "-" for what a malformed
// request lacks; BYTES counts everything written for the reply (status line,
// headers and body); RANGE, the request's Range header written the same way,
// only when it had one.
std::string formatRequestLine(std::string_view method, std::string_view target, int status,
                              std::uint64_t bytesSent, std::string_view range = {});

class RequestLog {
 public:
  explicit RequestLog(std::FILE* out) : out_(out) {}

  void request(std::string_view method, std::string_view target, int status,
               std::uint64_t bytesSent, std::string_view range = {});
  // "launcher-site: " + message.
  void note(std::string_view message);

 private:
  void writeLine(const std::string& line);

  std::FILE* out_;
  std::mutex mutex_;
};

}  // namespace site
