// A loopback relay that adds a fixed delay to every chunk in each direction:
// a slow network's round trip without its bandwidth limit, for benchmarks.
//
//   delay_relay --upstream HOST:PORT [--listen HOST:PORT] [--delay-ms N] [--rate-mbit N] [--no-handshake]
//               [--down-log FILE]
//
// Each accepted connection is connected to the upstream; what one side sends
// is read at once, queued with the time it may go (now + delay) and written to
// the other side at that time, in order. Reading never waits for writing
// (up to a bound on what is queued per direction, far above delay x loopback
// bandwidth), so the delay is added to every chunk without serialising them.
// A side's end of stream is passed on the same way (after what it sent);
// a reset or error ends the whole connection once it is due.
//
// With --rate-mbit, each direction is also a link of that many megabits per
// second shared by all connections: a chunk goes once the link has sent the
// chunks before it, and arrives the delay after it has been sent.
//
// A TCP connection costs one round trip before the client can send, which a
// relay cannot add to the loopback handshake. So, unless --no-handshake, the
// first bytes from a new client go upstream one extra round trip (2 x delay)
// after it connected: reconnecting costs what it costs on a real network.
//
// With --down-log, the bytes passed on to the clients are counted by 10 ms
// from the first one, and written to FILE at exit, one "MS BYTES" line per
// slot that had any: what the clients took, against a rate cap.
//
// Prints "listening on HOST:PORT" on standard output once ready; on standard
// error a line when a connection opens ("delay_relay: connection N opened"),
// one when it ends and the totals at exit. Runs
// until SIGTERM or SIGINT. Only loopback addresses are accepted on both sides.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the timerfd's

constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::size_t kReadsPerTurn = 4;
constexpr std::size_t kMaxQueued = 64 * 1024 * 1024;  // per direction
constexpr int kCountedSendBuffer = 32 * 1024;        // with --down-log

struct Settings {
  sockaddr_in listen{};
  sockaddr_in upstream{};
  std::chrono::nanoseconds delay = std::chrono::milliseconds(25);
  double rateBitsPerSecond = 0;  // 0: no limit
  bool handshake = true;
  std::string downLog;  // empty: none
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "delay_relay: %s\n", message.c_str());
  std::exit(2);
}

// "HOST:PORT" with a numeric IPv4 loopback host (127.0.0.0/8).
std::optional<sockaddr_in> loopbackAddress(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(text.substr(0, colon == 0 ? 0 : colon));
  const std::string port(text.substr(colon + 1));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (host == "localhost") {
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    return std::nullopt;
  }
  if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(port.c_str(), &end, 10);
  if (port.empty() || *end != '\0' || number < 0 || number > 65535) return std::nullopt;
  address.sin_port = htons(static_cast<std::uint16_t>(number));
  return address;
}

Settings parseArguments(int argc, char** argv) {
  Settings settings;
  settings.listen = *loopbackAddress("127.0.0.1:0");
  bool haveUpstream = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) die("missing value after " + std::string(arg));
      return argv[++i];
    };
    if (arg == "--upstream" || arg == "--listen") {
      const auto text = value();
      const auto address = loopbackAddress(text);
      if (!address) die("not a loopback HOST:PORT: " + std::string(text));
      (arg == "--upstream" ? settings.upstream : settings.listen) = *address;
      haveUpstream = haveUpstream || arg == "--upstream";
    } else if (arg == "--delay-ms") {
      const std::string text(value());
      char* end = nullptr;
      const double ms = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || ms < 0 || ms > 10000) die("bad --delay-ms: " + text);
      settings.delay = std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6));
    } else if (arg == "--rate-mbit") {
      const std::string text(value());
      char* end = nullptr;
      const double mbit = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || mbit <= 0 || mbit > 100000) die("bad --rate-mbit: " + text);
      settings.rateBitsPerSecond = mbit * 1e6;
    } else if (arg == "--no-handshake") {
      settings.handshake = false;
    } else if (arg == "--down-log") {
      settings.downLog = std::string(value());
    } else if (arg == "--help" || arg == "-h") {
      std::printf("usage: delay_relay --upstream HOST:PORT [--listen HOST:PORT] [--delay-ms N] [--rate-mbit N] "
                  "[--no-handshake] [--down-log FILE]\n");
      std::exit(0);
    } else {
      die("unknown argument: " + std::string(arg));
    }
  }
  if (!haveUpstream) die("--upstream HOST:PORT is required");
  return settings;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void setNoDelay(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

struct Chunk {
  Clock::time_point due;
  std::string bytes;
  bool end = false;    // the source's end of stream (or, with reset, its failure)
  bool reset = false;
};

// One way through a connection: read from `from`, written to `to`.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Chunk> queue;
  std::size_t queued = 0;      // bytes in the queue
  std::size_t headWritten = 0; // of the front chunk
  bool readEnded = false;      // the end marker is queued
  bool writeEnded = false;     // the end was passed on
  bool blocked = false;        // the last write would have blocked
  std::uint64_t bytes = 0;     // passed on
};

struct Connection {
  std::uint64_t number = 0;
  Clock::time_point opened;
  int client = -1;
  int upstream = -1;
  Direction up;    // client -> upstream
  Direction down;  // upstream -> client
  bool failed = false;
  std::uint32_t clientEvents = 0;    // registered with epoll (0: not registered)
  std::uint32_t upstreamEvents = 0;
};

class Relay {
 public:
  explicit Relay(const Settings& settings) : settings_(settings) {}

  int run() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    signals_ = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&settings_.listen), sizeof settings_.listen) != 0 ||
        ::listen(listener_, 128) != 0) {
      die(std::string("cannot listen: ") + std::strerror(errno));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &bound.sin_addr, host, sizeof host);

    for (int fd : {listener_, timer_, signals_}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    std::printf("listening on %s:%d\n", host, ntohs(bound.sin_port));
    std::fflush(stdout);

    std::vector<epoll_event> events(64);
    bool stopping = false;
    while (!stopping) {
      armTimer();
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
      if (n < 0 && errno != EINTR) die(std::string("epoll_wait: ") + std::strerror(errno));
      for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == signals_) {
          stopping = true;
        } else if (fd == listener_) {
          acceptAll();
        } else if (fd == timer_) {
          std::uint64_t expirations;
          while (::read(timer_, &expirations, sizeof expirations) > 0) {
          }
        } else {
          const auto found = byFd_.find(fd);
          if (found == byFd_.end()) continue;
          Connection& c = *found->second;
          for (Direction* d : {&c.up, &c.down}) {
            if (d->from == fd) readFrom(c, *d);
            if (d->to == fd) d->blocked = false;
          }
        }
      }
      // Passing on what is due and ending finished connections, all of them:
      // there are few, and a due chunk needs no event of its own.
      const auto now = Clock::now();
      for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = **it;
        if (!c.failed) {
          writeDue(c, c.up, now);
          writeDue(c, c.down, now);
        }
        if (c.failed || (c.up.writeEnded && c.down.writeEnded)) {
          close(c);
          it = connections_.erase(it);
        } else {
          updateInterest(c);
          ++it;
        }
      }
    }
    for (auto& c : connections_) close(*c);
    writeDownLog();
    std::fprintf(stderr, "delay_relay: %llu connections, %llu bytes up, %llu bytes down\n",
                 static_cast<unsigned long long>(accepted_), static_cast<unsigned long long>(totalUp_),
                 static_cast<unsigned long long>(totalDown_));
    return 0;
  }

 private:
  void acceptAll() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      // Loopback: the connection is made at once (or refused), so a blocking
      // connect costs nothing worth an event.
      const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(upstream, reinterpret_cast<const sockaddr*>(&settings_.upstream), sizeof settings_.upstream) !=
          0) {
        std::fprintf(stderr, "delay_relay: cannot connect upstream: %s\n", std::strerror(errno));
        ::close(upstream);
        ::close(client);
        continue;
      }
      setNonBlocking(upstream);
      if (!settings_.downLog.empty()) {
        // A small send buffer: what is counted as passed on is near what the client took.
        int bytes = kCountedSendBuffer;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
      }
      setNoDelay(client);
      setNoDelay(upstream);
      auto c = std::make_unique<Connection>();
      c->number = ++accepted_;
      std::fprintf(stderr, "delay_relay: connection %llu opened\n", static_cast<unsigned long long>(c->number));
      c->opened = Clock::now();
      c->client = client;
      c->upstream = upstream;
      c->up.from = client;
      c->up.to = upstream;
      c->down.from = upstream;
      c->down.to = client;
      byFd_[client] = c.get();
      byFd_[upstream] = c.get();
      updateInterest(*c);
      connections_.push_back(std::move(c));
    }
  }

  Clock::time_point dueFor(const Connection& c, const Direction& d, Clock::time_point now) const {
    auto start = now;
    if (settings_.handshake && &d == &c.up) start = std::max(now, c.opened + 2 * settings_.delay);
    return start + settings_.delay;
  }

  // One turn of reading: a bounded amount, so that writing what is due is
  // never held up by a source that keeps sending (epoll reports it again).
  void readFrom(Connection& c, Direction& d) {
    const auto now = Clock::now();
    for (std::size_t turn = 0; turn < kReadsPerTurn && !d.readEnded && d.queued < kMaxQueued; ++turn) {
      const ssize_t got = ::recv(d.from, readBuffer_.data(), readBuffer_.size(), 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got < 0 && errno == EINTR) continue;
      Chunk chunk;
      chunk.due = dueFor(c, d, now);
      if (got <= 0) {
        chunk.end = true;
        chunk.reset = got < 0;
        d.readEnded = true;
      } else {
        chunk.bytes.assign(readBuffer_.data(), static_cast<std::size_t>(got));
        d.queued += chunk.bytes.size();
        if (settings_.rateBitsPerSecond > 0) {
          // Sent once the link is free and has carried it; there the delay.
          auto& linkFree = &d == &c.up ? upLinkFree_ : downLinkFree_;
          const auto sending = std::chrono::nanoseconds(
              static_cast<std::int64_t>(static_cast<double>(got) * 8e9 / settings_.rateBitsPerSecond));
          linkFree = std::max(linkFree, chunk.due - settings_.delay) + sending;
          chunk.due = linkFree + settings_.delay;
        }
      }
      d.queue.push_back(std::move(chunk));
    }
  }

  void countDown(Clock::time_point now, std::uint64_t bytes) {
    if (downSlots_.empty()) firstDown_ = now;
    const auto slot = static_cast<std::size_t>((now - firstDown_) / std::chrono::milliseconds(10));
    if (slot >= downSlots_.size()) downSlots_.resize(slot + 1, 0);
    downSlots_[slot] += bytes;
  }

  void writeDownLog() const {
    if (settings_.downLog.empty()) return;
    std::FILE* out = std::fopen(settings_.downLog.c_str(), "w");
    if (out == nullptr) die("cannot write " + settings_.downLog);
    for (std::size_t i = 0; i < downSlots_.size(); ++i) {
      if (downSlots_[i] > 0) std::fprintf(out, "%zu %llu\n", i * 10, static_cast<unsigned long long>(downSlots_[i]));
    }
    std::fclose(out);
  }

  void writeDue(Connection& c, Direction& d, Clock::time_point now) {
    while (!d.blocked && !d.queue.empty() && d.queue.front().due <= now) {
      Chunk& chunk = d.queue.front();
      if (chunk.end) {
        if (chunk.reset) {
          c.failed = true;
          return;
        }
        ::shutdown(d.to, SHUT_WR);
        d.writeEnded = true;
        d.queue.pop_front();
        continue;
      }
      const ssize_t sent = ::send(d.to, chunk.bytes.data() + d.headWritten, chunk.bytes.size() - d.headWritten,
                                  MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          d.blocked = true;
          return;
        }
        c.failed = true;
        return;
      }
      d.headWritten += static_cast<std::size_t>(sent);
      d.bytes += static_cast<std::uint64_t>(sent);
      if (&d == &c.down && !settings_.downLog.empty()) countDown(now, static_cast<std::uint64_t>(sent));
      if (d.headWritten == chunk.bytes.size()) {
        d.queued -= chunk.bytes.size();
        d.headWritten = 0;
        d.queue.pop_front();
      }
    }
  }

  // Reading where there is room and the source has not ended; writing where a
  // write would have blocked. A socket with neither is out of epoll, so that a
  // hang-up it reports cannot wake the loop over and over.
  void updateInterest(Connection& c) {
    auto wanted = [&](int fd) {
      std::uint32_t events = 0;
      for (const Direction* d : {&c.up, &c.down}) {
        if (d->from == fd && !d->readEnded && d->queued < kMaxQueued) events |= EPOLLIN;
        if (d->to == fd && d->blocked) events |= EPOLLOUT;
      }
      return events;
    };
    setInterest(c.client, c.clientEvents, wanted(c.client));
    setInterest(c.upstream, c.upstreamEvents, wanted(c.upstream));
  }

  void setInterest(int fd, std::uint32_t& registered, std::uint32_t events) {
    if (events == registered) return;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (events == 0) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    } else {
      ::epoll_ctl(epoll_, registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
    registered = events;
  }

  // The timer goes off when the earliest queued chunk that can be written is due.
  void armTimer() {
    std::optional<Clock::time_point> next;
    for (const auto& c : connections_) {
      for (const Direction* d : {&c->up, &c->down}) {
        if (d->blocked || d->queue.empty()) continue;
        const auto due = d->queue.front().due;
        if (!next || due < *next) next = due;
      }
    }
    itimerspec spec{};
    if (next) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch()).count();
      spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
      spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
      if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &spec, nullptr);
  }

  void close(Connection& c) {
    totalUp_ += c.up.bytes;
    totalDown_ += c.down.bytes;
    const double seconds = std::chrono::duration<double>(Clock::now() - c.opened).count();
    std::fprintf(stderr, "delay_relay: connection %llu %s after %.3f s: %llu bytes up, %llu bytes down\n",
                 static_cast<unsigned long long>(c.number), c.failed ? "failed" : "ended", seconds,
                 static_cast<unsigned long long>(c.up.bytes), static_cast<unsigned long long>(c.down.bytes));
    for (int fd : {c.client, c.upstream}) {
      byFd_.erase(fd);
      ::close(fd);  // also takes it out of epoll
    }
  }

  Settings settings_;
  Clock::time_point upLinkFree_{};    // with a rate: when each link has sent what it was given
  Clock::time_point downLinkFree_{};
  int epoll_ = -1;
  int timer_ = -1;
  int signals_ = -1;
  int listener_ = -1;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::unordered_map<int, Connection*> byFd_;
  std::vector<char> readBuffer_ = std::vector<char>(kReadBlock);
  std::uint64_t accepted_ = 0;
  std::uint64_t totalUp_ = 0;
  std::uint64_t totalDown_ = 0;
  Clock::time_point firstDown_{};
  std::vector<std::uint64_t> downSlots_;  // bytes passed on to clients, by 10 ms
};

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = parseArguments(argc, argv);
  return Relay(settings).run();
}
