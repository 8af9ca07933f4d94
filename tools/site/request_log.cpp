// The server's log on standard error.
#include "request_log.h"

namespace site {

namespace {

// Bytes 0x21 to 0x7E pass through unchanged; every other byte, space included, becomes %XX. For
// example, "a b" becomes "a%20b". This keeps the log line's space-separated fields unambiguous,
// and an empty field shows as "-".
std::string printable(std::string_view s) {
  if (s.empty()) return "-";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string formatRequestLine(std::string_view method, std::string_view target, int status,
                              std::uint64_t bytesSent, std::string_view range) {
  auto line = printable(method) + ' ' + printable(target) + ' ' + std::to_string(status) + ' ' +
              std::to_string(bytesSent);
  if (!range.empty()) line += ' ' + printable(range);
  return line;
}

void RequestLog::request(std::string_view method, std::string_view target, int status,
                         std::uint64_t bytesSent, std::string_view range) {
  writeLine(formatRequestLine(method, target, status, bytesSent, range));
}

void RequestLog::note(std::string_view message) {
  writeLine("launcher-site: " + std::string(message));
}

void RequestLog::writeLine(const std::string& line) {
  // Holding the lock through the write, the newline and the flush keeps each line whole. The flush
  // makes a request's line appear at once even when the stream is buffered.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace site
