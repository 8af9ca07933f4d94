// One client connection as httplib reads and writes it, with limits.
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace site {

namespace {

// Waits for `events` on `fd` for at most `timeout`; false on time-out, error or
// hang-up without the event.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  // One deadline for the whole wait, so a poll interrupted by a signal resumes with only the time
  // left.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, events, 0};
    // A remainder already below zero becomes 0, which makes poll return at once.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    // A hang-up or error still counts as ready: the next recv or send reports it.
    return ready > 0;
  }
}

// Families other than IPv4 and IPv6 leave port as it was and ip empty.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

constexpr std::uint32_t kBlankLine = 0x0D0A0D0Au;  // "\r\n\r\n"

}  // namespace

ConnectionStream::ConnectionStream(int socket, const ConnectionLimits& limits)
    : socket_(socket), limits_(limits) {}

// Bytes already buffered, such as a following request sent early, count as a request waiting;
// otherwise it waits idleTimeout, and a closed peer, a time-out or an error gives false.
bool ConnectionStream::waitForRequest() {
  if (bufferBegin_ < bufferEnd_) return true;
  return fill(limits_.idleTimeout) > 0;
}

// Must run before each request's head is read: it restarts the head state and byte counts, drops
// any pending replacement name, and starts one requestTimeout deadline for the whole head.
void ConnectionStream::beginRequest() {
  inHead_ = true;
  atLineStart_ = true;
  pending_ = {};
  headTail_ = 0;
  headBytes_ = 0;
  bodyBytes_ = 0;
  headDeadline_ = Clock::now() + limits_.requestTimeout;
  bytesWritten_ = 0;
}

// Closes the sending side, then reads and discards what the client still sends until the client
// closes, an error occurs, 2 seconds pass or 4 MiB have been discarded, whichever comes first.
void ConnectionStream::lingerBeforeClose() {
  constexpr auto kLinger = std::chrono::milliseconds(2000);
  constexpr std::size_t kMaxDiscarded = 4 * 1024 * 1024;
  ::shutdown(socket_, SHUT_WR);
  const auto deadline = Clock::now() + kLinger;
  std::size_t discarded = 0;
  while (discarded < kMaxDiscarded) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !waitFor(socket_, POLLIN, left)) return;
    const auto received = ::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (received <= 0) return;
    discarded += static_cast<std::size_t>(received);
  }
}

// Buffered bytes make the stream readable without touching the socket.
bool ConnectionStream::is_readable() const {
  return bufferBegin_ < bufferEnd_ || waitFor(socket_, POLLIN, limits_.readTimeout);
}

bool ConnectionStream::is_writable() const {
  return waitFor(socket_, POLLOUT, limits_.writeTimeout);
}

// Stores the name lower-cased with its colon, so "Host" matches "host:" at the start of any head
// line; the replacement is kept without a colon, since the field's own colon stays in the stream.
void ConnectionStream::renameHeaderField(std::string_view from, std::string_view to) {
  renameFrom_.clear();
  for (const char c : from) renameFrom_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  renameFrom_ += ':';
  renameTo_ = to;
  pending_ = {};
}

// With from "X-A" and to "B", the line "x-a: 1" has its first three bytes skipped and pending_ set
// to "B", so read hands on "B: 1".
void ConnectionStream::renameAtLineStart() {
  const auto want = renameFrom_.size();
  // Reads until the name and colon can be compared; a newline already buffered means the line is
  // too short to be the field.
  while (bufferEnd_ - bufferBegin_ < want) {
    // A line that ends sooner is not the field; nor is a head cut short.
    if (std::memchr(buffer_.data() + bufferBegin_, '\n', bufferEnd_ - bufferBegin_) != nullptr) return;
    if (fill(readWait()) <= 0) return;
  }
  for (std::size_t i = 0; i < want; ++i) {
    const auto c = static_cast<unsigned char>(buffer_[bufferBegin_ + i]);
    if (static_cast<char>(std::tolower(c)) != renameFrom_[i]) return;
  }
  // Skips want - 1 bytes, the old name, and leaves its colon for the stream.
  bufferBegin_ += want - 1;  // the old name, not its colon
  pending_ = renameTo_;
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  const auto allowance = readAllowance();
  // Past a limit the request simply ends here: httplib then answers 414 or 400
  // for a head, 400 for a body, and the connection is closed after the reply.
  if (size == 0 || allowance == 0) return 0;
  // Renaming is tried only at the start of a head line, and only when no replacement is still
  // being handed out.
  if (inHead_ && atLineStart_ && pending_.empty() && !renameFrom_.empty()) renameAtLineStart();
  // Replacement bytes pass through account like socket bytes, so the new name counts against the
  // head limit.
  if (!pending_.empty()) {
    const auto n = std::min({size, allowance, pending_.size()});
    std::memcpy(ptr, pending_.data(), n);
    pending_.remove_prefix(n);
    account(ptr, n);
    return static_cast<ssize_t>(n);
  }
  // Data is fetched only when the buffer is empty; fill's 0 for a closed peer or -1 for a time-out
  // or error is returned as is.
  if (bufferBegin_ == bufferEnd_) {
    const auto received = fill(readWait());
    if (received <= 0) return received;
  }
  const auto n = std::min({size, allowance, bufferEnd_ - bufferBegin_});
  std::memcpy(ptr, buffer_.data() + bufferBegin_, n);
  bufferBegin_ += n;
  account(ptr, n);
  return static_cast<ssize_t>(n);
}

// Each attempt waits up to writeTimeout; a short send is returned as its count for the caller to
// continue, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  if (size == 0) return 0;
  for (;;) {
    if (!waitFor(socket_, POLLOUT, limits_.writeTimeout)) return -1;
    const auto sent = ::send(socket_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (sent > 0) bytesWritten_ += static_cast<std::uint64_t>(sent);
    return sent;
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    addressOf(address, ip, port);
  }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    addressOf(address, ip, port);
  }
}

// Moves unread bytes to the front of the buffer first, so new data lands after them in the free
// space at the end.
ssize_t ConnectionStream::fill(std::chrono::milliseconds timeout) {
  if (bufferBegin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + bufferBegin_, bufferEnd_ - bufferBegin_);
    bufferEnd_ -= bufferBegin_;
    bufferBegin_ = 0;
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The deadline is fixed before the loop, so retries after EINTR or EAGAIN share the one
    // timeout.
    if (!waitFor(socket_, POLLIN, std::max(left, std::chrono::milliseconds(0)))) return -1;
    const auto received =
        ::recv(socket_, buffer_.data() + bufferEnd_, buffer_.size() - bufferEnd_, MSG_DONTWAIT);
    if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (received < 0) return -1;
    bufferEnd_ += static_cast<std::size_t>(received);
    return received;
  }
}

// In a head the wait is the lesser of readTimeout and what is left of the head deadline: with
// readTimeout 5 s and 2 s left it is 2 s, and past the deadline it is 0.
std::chrono::milliseconds ConnectionStream::readWait() const {
  if (!inHead_) return limits_.readTimeout;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(headDeadline_ - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(0), limits_.readTimeout);
}

// Separate budgets for head and body; when the one in use reaches zero, read returns 0.
std::size_t ConnectionStream::readAllowance() const {
  return inHead_ ? limits_.maxHeadBytes - headBytes_ : limits_.maxBodyBytes - bodyBytes_;
}

// Counts every byte handed out, as head or body, and finds where the head ends.
void ConnectionStream::account(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (inHead_) {
      ++headBytes_;
      // Each head byte shifts into headTail_ from the low end; it equals kBlankLine when the
      // latest bytes are CR LF CR LF, and every byte after that counts as body.
      headTail_ = (headTail_ << 8) | static_cast<unsigned char>(data[i]);
      atLineStart_ = data[i] == '\n';
      if (headTail_ == kBlankLine) inHead_ = false;
    } else {
      ++bodyBytes_;
    }
  }
}

}  // namespace site
