// The update chain's GET and the reachability test of the libcurl adapter,
// against servers on loopback: request headers, cookies, refused statuses,
// transfer events, failing sinks, cancellation, the receive time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "native/curl_http_client.h"
#include "native/recording_server.h"
#include "platform/file_text.h"
#include "support/loopback_port.h"

namespace {

using namespace std::chrono_literals;
using testing_support::RecordingServer;

// Every wait in these tests is bounded by this limit, so a hung client or server fails the test
// instead of stalling it. The limit is used for the gate, the raw server's polls and the futures.
constexpr auto kWaitLimit = 10s;

// The test thread may read or wait on the bytes while a request thread writes them, so every
// access goes through the mutex.
class StringSink : public platform::ResponseSink {
 public:
  void write(const void* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    bytes_.append(static_cast<const char*>(data), size);
    // This wakes waitForBytes. That wait ends once any byte has arrived, not when the body is
    // complete.
    changed_.notify_all();
  }
  std::string bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  bool waitForBytes(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate covers bytes written before the wait began as well as spurious wake-ups. The
    // call returns false only when the limit passes with nothing written.
    return changed_.wait_for(lock, limit, [this] { return !bytes_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
};

class ThrowingSink : public platform::ResponseSink {
 public:
  // Every write throws the same FileError (code 28). A test can then check that the client passes
  // the sink's own exception through unchanged.
  void write(const void*, std::size_t) override { throw platform::FileError(28, "No space left on device: x.rar"); }
};

// The events as text, in order: "begin N", "work N", "end".
class EventLog : public platform::TransferEvents {
 public:
  void workBegin(platform::WorkMode mode, std::int64_t expected) override {
    entries.push_back(prefix(mode) + "begin " + std::to_string(expected));
  }
  void work(platform::WorkMode mode, std::int64_t count) override {
    entries.push_back(prefix(mode) + "work " + std::to_string(count));
  }
  void workEnd(platform::WorkMode mode) override { entries.push_back(prefix(mode) + "end"); }

  std::vector<std::string> entries;

 private:
  // Read events carry no prefix and any other mode gets "WRITE ". A write-mode event in a GET
  // would therefore break the exact-text expectations.
  static std::string prefix(platform::WorkMode mode) { return mode == platform::WorkMode::Read ? "" : "WRITE "; }
};

// A door a handler waits behind (bounded) until the test opens it.
class Gate {
 public:
  // A handler calls this when the request has reached it, so the test knows the client is now
  // waiting on the server.
  void arrive() {
    std::lock_guard lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
  }
  // This returns false if no handler arrived within kWaitLimit.
  bool waitForArrival() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [this] { return arrived_; });
  }
  void waitUntilOpen() {
    std::unique_lock lock(mutex_);
    // The wait is bounded, so a handler never keeps the server from stopping even if open is never
    // called. It is twice the test's own limit, so the handler stays held for as long as the test
    // waits on it.
    changed_.wait_for(lock, 2 * kWaitLimit, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

// Opens the gate when the test leaves, before the server that waits on it stops.
struct OpenOnExit {
  Gate& gate;
  // Locals are destroyed in reverse order. Declared after the server, this opens the gate first,
  // letting a held handler return so the server's stop and join can finish.
  ~OpenOnExit() { gate.open(); }
};

// The tests use this port as one with no listener: a connection to it is expected to fail.
int closedPort() { return testing_support::unusedLoopbackPort(); }

// A server that answers one connection with fixed bytes and closes it: for
// replies no well-behaved server sends.
class RawReplyServer {
 public:
  // The zeroed address has port 0, so bind takes a free loopback port and getsockname reads it
  // back. The listen backlog is 1 because one connection is served.
  explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is known before the thread starts, so url() is usable as soon as the constructor
    // returns.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serveOne(); });
  }
  ~RawReplyServer() {
    // serveOne returns after one connection, or after kWaitLimit with none. A server that no
    // request reached therefore delays the test's end by at most that long.
    thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serveOne() {
    pollfd ready{listener_, POLLIN, 0};
    // If no client connects within kWaitLimit, the thread ends without accepting anything.
    if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kWaitLimit).count())) != 1) return;
    const int connection = ::accept(listener_, nullptr, nullptr);
    std::string request;
    char buffer[4096];
    pollfd readable{connection, POLLIN, 0};
    // Reading stops at the blank line that ends the headers, at end of input, on a read error, or
    // after kWaitLimit of silence. The reply thus follows the whole request head.
    while (request.find("\r\n\r\n") == std::string::npos &&
           ::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kWaitLimit).count())) == 1) {
      const ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // The fixed reply goes out in one write and the connection closes at once. A body shorter than
    // its Content-Length therefore reaches the client as a cut transfer.
    static_cast<void>(::write(connection, reply_.data(), reply_.size()));
    ::close(connection);
  }

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(CurlHttpGet, SendsExactlyTheLaunchersRequest) {
  RecordingServer server;
  server.routes().Get(R"(/.*)", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content("x", "application/octet-stream");
  });
  native::CurlHttpClient http;
  StringSink sink;
  EventLog events;
  // Backslashes go out as "/"; a space and a code page 1252 letter arrive as the same bytes.
  http.get(server.url("/Lista/Update\\sub dir\\ma\xE7\xE3.txt.rar"), sink, events);

  // The handler records each request it answers, so one record means the client sent exactly one
  // request.
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_EQ(seen[0].path, "/Lista/Update/sub dir/ma\xE7\xE3.txt.rar");
  // Multimap equality compares every header and its count. Any extra or repeated header the client
  // sends fails this expectation.
  const std::multimap<std::string, std::string> expected = {
      {"Accept", "text/html, */*"},
      {"Content-Type", "text/html"},
      {"Host", "127.0.0.1:" + std::to_string(server.port())},
      {"User-Agent", "Mozilla/3.0 (compatible; Launcher HTTP client)"},
  };
  const std::multimap<std::string, std::string> sent(seen[0].headers.begin(), seen[0].headers.end());
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(sink.bytes(), "x");
}

TEST(CurlHttpGet, SendsBackTheCookiesOfEarlierResponsesOfTheSameClient) {
  RecordingServer server;
  server.routes().Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_content("set", "text/plain");
  });
  server.routes().Get("/check", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content("ok", "text/plain");
  });
  native::CurlHttpClient http;
  native::CurlHttpClient otherClient;
  StringSink sink;
  EventLog events;
  // Only /check records, so seen[0] comes from http after /set gave it the cookie, and seen[1]
  // comes from otherClient.
  http.get(server.url("/set"), sink, events);
  http.get(server.url("/check"), sink, events);
  otherClient.get(server.url("/check"), sink, events);

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].headers.count("Cookie"), 1u);
  EXPECT_EQ(seen[0].headers.find("Cookie")->second, "session=abc");
  EXPECT_EQ(seen[1].headers.count("Cookie"), 0u) << "another client object has cookies of its own";
}

TEST(CurlHttpGet, KeepsOneConnectionFromOneRequestToTheNext) {
  RecordingServer server;
  server.routes().Get(R"(/f\d)", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    // Each body is 100000 bytes, so the client reads a sizeable reply before reusing the
    // connection.
    res.set_content(std::string(100000, 'z'), "application/octet-stream");
  });
  native::CurlHttpClient http;
  for (const char* path : {"/f1", "/f2", "/f3"}) {
    StringSink sink;
    EventLog events;
    http.get(server.url(path), sink, events);
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  // remotePort is the client's source port. An equal port on all three requests means one TCP
  // connection carried them all.
  EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
  EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
}

TEST(CurlHttpGet, RaisesTheTransferEventsAroundTheBody) {
  const std::string large(1 << 20, 'L');
  struct Case {
    std::string name;
    std::string body;
    bool announced;  // with Content-Length, or chunked without one
  } cases[] = {
      {"announced", large, true},
      {"chunked", large, false},
      {"empty announced", "", true},
      {"empty chunked", "", false},
  };
  RecordingServer server;
  // cases is declared before the server, so it outlives the handlers that hold references into it.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    server.routes().Get("/case" + std::to_string(i), [&c](const httplib::Request&, httplib::Response& res) {
      if (c.announced) {
        res.set_content(c.body, "application/octet-stream");
      } else {
        res.set_chunked_content_provider("application/octet-stream", [&c](std::size_t offset, httplib::DataSink& out) {
          // Blocks of 64 KiB, so the body arrives in several reads.
          if (offset < c.body.size()) {
            // The provider gets the count of bytes written so far as offset. A 1 MiB body (1048576
            // bytes) goes out as 16 writes of 65536 bytes, then done().
            out.write(c.body.data() + offset, std::min<std::size_t>(65536, c.body.size() - offset));
          } else {
            out.done();
          }
          return true;
        });
      }
    });
  }
  native::CurlHttpClient http;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    StringSink sink;
    EventLog events;
    http.get(server.url("/case" + std::to_string(i)), sink, events);
    EXPECT_EQ(sink.bytes(), c.body);
    const auto& log = events.entries;
    ASSERT_GE(log.size(), 2u);
    // An announced body's begin carries its length, while a chunked body gives 0 because no length
    // is known. Both empty cases therefore expect "begin 0".
    EXPECT_EQ(log.front(), "begin " + std::to_string(c.announced ? c.body.size() : 0));
    EXPECT_EQ(log.back(), "end");
    // Between them, the cumulative count after each block, rising to the body's size.
    std::int64_t last = 0;
    // Every entry between begin and end must be a work count. For the empty bodies the loop does
    // not run and last stays 0, which matches their size.
    for (std::size_t k = 1; k + 1 < log.size(); ++k) {
      ASSERT_EQ(log[k].rfind("work ", 0), 0u) << log[k];
      const std::int64_t count = std::stoll(log[k].substr(5));
      EXPECT_GT(count, last) << "counts rise";
      last = count;
    }
    EXPECT_EQ(last, static_cast<std::int64_t>(c.body.size()));
    if (c.body.size() == large.size()) {
      // More than three entries means at least two work events, so the 1 MiB body was reported
      // block by block.
      EXPECT_GT(log.size(), 3u) << "a large body arrives in several blocks";
    }
  }
}

// What reaches a sink, in order: "type V" for the Content-Type, "start N", and the body.
class TypedSink : public platform::ResponseSink {
 public:
  void contentType(std::string_view value) override { calls.push_back("type " + std::string(value)); }
  void start(std::int64_t offset) override { calls.push_back("start " + std::to_string(offset)); }
  // Each body write becomes its own entry, so a body split across reads would show as several. The
  // cases use two-byte bodies so they arrive in one piece.
  void write(const void* data, std::size_t size) override { calls.emplace_back(static_cast<const char*>(data), size); }
  std::vector<std::string> calls;
};

TEST(CurlHttpGet, HandsTheRepliesContentTypeToTheSinkBeforeItsBody) {
  // A site that names the news page's charset in the header only.
  RecordingServer server;
  server.routes().Get("/launcher/meio.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>Regi\xC3\xA3o</p>", "text/html; charset=utf-8");
  });
  native::CurlHttpClient http;
  {
    TypedSink sink;
    EventLog events;
    http.get(server.url("/launcher/meio.php"), sink, events);
    // The expected order is the Content-Type first, then the start offset, then the body.
    const std::vector<std::string> expected{"type text/html; charset=utf-8", "start 0", "<p>Regi\xC3\xA3o</p>"};
    EXPECT_EQ(sink.calls, expected);
  }
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> calls;
  } cases[] = {
      {"none sent: none passed on", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {"start 0", "ok"}},
      {"the name in small letters, blanks around the value",
       "HTTP/1.1 200 OK\r\ncontent-type:   text/html;charset=windows-1252  \r\nContent-Length: 2\r\n\r\nok",
       {"type text/html;charset=windows-1252", "start 0", "ok"}},
      {"an interim reply's is not the final reply's",
       "HTTP/1.1 100 Continue\r\nContent-Type: text/plain\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       {"start 0", "ok"}},
      {"a refused reply passes nothing on",
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\n\r\nno", {}},
  };
  // Each case gets its own RawReplyServer because one serves a single connection. HttpError is
  // swallowed since the 404 case throws, and only the sink's calls are compared.
  for (const auto& c : cases) {
    RawReplyServer raw(c.reply);
    TypedSink sink;
    EventLog events;
    try {
      http.get(raw.url("/launcher/meio.php"), sink, events);
    } catch (const platform::HttpError&) {
    }
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
}

TEST(CurlHttpGet, RefusesEveryStatusButSuccessWithoutWritingItsBody) {
  RecordingServer server;
  server.routes().Get("/target", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content("the target", "text/plain");
  });
  const struct Case {
    int status;
    std::string location;
    bool passing;  // worth another try
  } cases[] = {{301, "/target", false}, {302, "/target", false}, {307, "/target", false}, {403, "", false},
               {404, "", false},        {408, "", true},           {429, "", true},           {500, "", true},
               {503, "", true}};
  for (const Case& c : cases) {
    // Each status gets its own route. Redirects carry a Location naming a route that records, so
    // following one would show up in seen().
    server.routes().Get("/status" + std::to_string(c.status), [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (!c.location.empty()) res.set_header("Location", c.location);
      res.set_content("a page about status " + std::to_string(c.status), "text/html");
    });
  }
  native::CurlHttpClient http;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string url = server.url("/status" + std::to_string(c.status));
    StringSink sink;
    EventLog events;
    try {
      http.get(url, sink, events);
      FAIL() << "expected an error";
    } catch (const platform::HttpError& e) {
      // The message format is "HTTP error", the status, "from" and the requested URL.
      EXPECT_EQ(std::string(e.what()), "HTTP error " + std::to_string(c.status) + " from " + url);
      EXPECT_EQ(e.passing(), c.passing);
      EXPECT_EQ(e.status(), c.status);
    }
    // A refused status leaves the sink empty and raises no transfer event, not even begin.
    EXPECT_EQ(sink.bytes(), "");
    EXPECT_TRUE(events.entries.empty()) << events.entries.front();
  }
  // Only /target records requests, so an empty record shows that no 3xx Location was followed.
  EXPECT_TRUE(server.seen().empty()) << "redirects are not followed";
}

TEST(CurlHttpGet, BrokenTransfersAndUnreachableSitesFailWithCurlsText) {
  // The reply announces 100 bytes but sends 40 and closes, which cuts the body short.
  RawReplyServer truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'p'));
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/Lista/Lista.rar";
  struct Case {
    std::string url;
    std::string textPart;
    std::string written;
  } cases[] = {
      {truncated.url("/Lista/Lista.rar"), "/Lista/Lista.rar", std::string(40, 'p')},
      {closed, "127.0.0.1", ""},
  };
  native::CurlHttpClient http;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    StringSink sink;
    EventLog events;
    try {
      http.get(c.url, sink, events);
      FAIL() << "expected an error";
    } catch (const platform::HttpError& e) {
      // The message must name the cut transfer's path, or the refused host.
      EXPECT_NE(std::string(e.what()).find(c.textPart), std::string::npos) << e.what();
      EXPECT_TRUE(e.passing()) << "a cut or refused connection is worth another try";
    }
    EXPECT_EQ(sink.bytes(), c.written) << "what arrived of a broken body stays written";
    // A failed transfer may have raised begin and work, but it never ends with "end".
    EXPECT_TRUE(events.entries.empty() || events.entries.back() != "end");
  }
}

// A sink that records where each body starts.
class OffsetSink : public StringSink {
 public:
  // Only start is overridden; the body still goes to StringSink's write.
  void start(std::int64_t offset) override { starts.push_back(offset); }
  std::vector<std::int64_t> starts;
};

TEST(CurlHttpGet, AsksForTheRestOfAResourceAndTakesWhatTheSiteAnswers) {
  const std::string content = "0123456789abcdefghij";
  RecordingServer server;  // answers byte ranges
  server.routes().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content(content, "application/octet-stream");
  });
  RawReplyServer whole("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + content);
  RawReplyServer wrongPart("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-19/20\r\nContent-Length: 20\r\n\r\n" +
                           content);
  RawReplyServer unsatisfiable("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */20\r\nContent-Length: 0\r\n\r\n");
  struct Case {
    const char* what;
    std::string url;
    std::int64_t from;
    std::vector<std::int64_t> starts;
    std::string bytes;
    int status;  // of the error, -1 when none
  } cases[] = {
      {"a 206 from there", server.url("/file"), 12, {12}, content.substr(12), -1},
      {"no range asked", server.url("/file"), 0, {0}, content, -1},
      {"a 200 with the whole resource", whole.url("/file"), 12, {0}, content, -1},
      {"a 206 from elsewhere", wrongPart.url("/file"), 12, {}, "", 0},
      {"a 416", unsatisfiable.url("/file"), 25, {}, "", 416},
  };
  native::CurlHttpClient http;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OffsetSink sink;
    EventLog events;
    try {
      // The default fourth argument is followed by the offset to resume from. A non-zero offset
      // asks the site for the bytes from there on.
      http.get(c.url, sink, events, {}, c.from);
      EXPECT_EQ(c.status, -1);
      // begin reports the bytes this reply delivers. Resuming at 12 of 20 gives "begin 8", while
      // the whole 200 reply gives 20.
      EXPECT_EQ(events.entries.front(), "begin " + std::to_string(c.bytes.size()));
    } catch (const platform::HttpError& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
      // In these cases, a 206 starting elsewhere than asked (reported as status 0) and a 416, the
      // error is not worth another try.
      EXPECT_FALSE(e.passing());
    }
    EXPECT_EQ(sink.starts, c.starts);
    EXPECT_EQ(sink.bytes(), c.bytes);
  }
  const auto seen = server.seen();
  // Only the two cases aimed at the RecordingServer are recorded. The first carries bytes=12- and
  // the second, with offset 0, carries no Range header.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].headers.find("Range")->second, "bytes=12-");
  EXPECT_EQ(seen[1].headers.count("Range"), 0u);
}

TEST(CurlHttpGet, RunsRequestsAtOnceOnConnectionsOfTheirOwnSharingCookies) {
  RecordingServer server;
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  server.routes().Get("/login", [&](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_content("in", "text/plain");
  });
  // Each answers only once all three are in: they must run at once.
  server.routes().Get(R"(/file\d)", [&](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    // A handler waits until three requests are in. If the client ran them one after another, the
    // first would time out and answer "alone".
    const bool together = cv.wait_for(lock, kWaitLimit, [&] { return waiting >= 3; });
    res.set_content(together ? req.path : "alone", "text/plain");
  });
  native::CurlHttpClient http;
  {
    StringSink sink;
    EventLog events;
    http.get(server.url("/login"), sink, events);
  }
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < 3; ++i) {
    // The one client object is shared by reference across three threads, each with its own sink
    // and events.
    results.push_back(std::async(std::launch::async, [&http, &server, i] {
      StringSink sink;
      EventLog events;
      http.get(server.url("/file" + std::to_string(i)), sink, events);
      return sink.bytes();
    }));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), "/file" + std::to_string(i));
  std::set<int> ports;
  for (const auto& seen : server.seen()) {
    if (seen.path == "/login") continue;
    ports.insert(seen.remotePort);
    const auto cookie = seen.headers.find("Cookie");
    ASSERT_NE(cookie, seen.headers.end()) << seen.path;
    EXPECT_EQ(cookie->second, "session=abc");
  }
  // Three distinct source ports show three connections, each request also carrying the cookie from
  // /login.
  EXPECT_EQ(ports.size(), 3u) << "each on a connection of its own";
}

TEST(CurlHttpGet, ASinkErrorEndsTheTransferAndPropagatesUnchanged) {
  RecordingServer server;
  server.routes().Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(300000, 'f'), "application/octet-stream");
  });
  native::CurlHttpClient http;
  ThrowingSink failing;
  EventLog events;
  try {
    http.get(server.url("/file"), failing, events);
    FAIL() << "expected the sink's error";
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.code(), 28u);
    EXPECT_EQ(std::string(e.what()), "No space left on device: x.rar");
  }
  // The sink throws on the first block, so begin is the only event. No work or end follows.
  EXPECT_EQ(events.entries, std::vector<std::string>{"begin 300000"});

  // The client goes on working after the failed request.
  StringSink sink;
  EventLog more;
  // The same client object serves a whole body after the failure.
  http.get(server.url("/file"), sink, more);
  EXPECT_EQ(sink.bytes().size(), 300000u);
}

TEST(CurlHttpGet, AStopRequestEndsTheTransferWhileItWaitsForData) {
  enum class Hold { BeforeTheReply, AfterTheFirstBlock };
  for (const Hold hold : {Hold::BeforeTheReply, Hold::AfterTheFirstBlock}) {
    SCOPED_TRACE(hold == Hold::BeforeTheReply ? "before the reply" : "after the first block");
    Gate gate;
    RecordingServer server;
    // Declared after the server, so the gate opens before the server stops, whichever way the test
    // leaves.
    OpenOnExit openGate{gate};
    server.routes().Get("/held", [&gate, hold](const httplib::Request&, httplib::Response& res) {
      if (hold == Hold::BeforeTheReply) {
        gate.arrive();
        gate.waitUntilOpen();
        res.set_content("late", "text/plain");
        return;
      }
      // The first call writes five bytes. The next call, at offset 5, blocks at the gate, so the
      // client is left waiting mid-body.
      res.set_chunked_content_provider("application/octet-stream", [&gate](std::size_t offset, httplib::DataSink& out) {
        if (offset == 0) {
          out.write("first", 5);
        } else {
          gate.waitUntilOpen();
          out.done();
        }
        return true;
      });
    });
    native::CurlHttpClient http;
    StringSink sink;
    EventLog events;
    std::stop_source stop;
    auto request = std::async(std::launch::async, [&] { http.get(server.url("/held"), sink, events, stop.get_token()); });
    // The stop is requested only once the request is known to be held: at the handler, or after
    // the first bytes reached the sink.
    ASSERT_TRUE(hold == Hold::BeforeTheReply ? gate.waitForArrival() : sink.waitForBytes(kWaitLimit));
    stop.request_stop();
    // The held handler would wait up to twice kWaitLimit. Finishing within kWaitLimit therefore
    // shows the stop cut the wait short.
    ASSERT_EQ(request.wait_for(kWaitLimit), std::future_status::ready) << "the stop request was not heeded";
    EXPECT_THROW(request.get(), platform::HttpError);
    EXPECT_TRUE(events.entries.empty() || events.entries.back() != "end");
  }
}

TEST(CurlHttpClient, NothingReceivedForTheTimeOutEndsARequestAsAPassingFailure) {
  constexpr auto kQuiet = 300ms;
  enum class Stall { BeforeTheReply, AfterTheFirstBlock, BeforeThePostsReply };
  const struct Case {
    const char* name;
    Stall stall;
  } cases[] = {
      {"a GET before the reply", Stall::BeforeTheReply},
      {"a GET after the first block", Stall::AfterTheFirstBlock},
      {"the configuration POST before its reply", Stall::BeforeThePostsReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    RecordingServer server;
    OpenOnExit openGate{gate};
    const auto late = [&gate](const httplib::Request&, httplib::Response& res) {
      gate.arrive();
      gate.waitUntilOpen();
      res.set_content("late", "text/plain");
    };
    // The POST route shares the stalling handler with the GET cases that stall before the reply.
    server.routes().Post("/launcher/launcher.php", late);
    server.routes().Get("/held", [&gate, &late, &c](const httplib::Request& req, httplib::Response& res) {
      if (c.stall != Stall::AfterTheFirstBlock) return late(req, res);
      res.set_chunked_content_provider("application/octet-stream", [&gate](std::size_t offset, httplib::DataSink& out) {
        if (offset == 0) {
          out.write("first", 5);
        } else {
          gate.waitUntilOpen();
          out.done();
        }
        return true;
      });
    });
    // The client is built with a 300 ms receive time-out, far below the gate's hold.
    native::CurlHttpClient http(kQuiet);
    StringSink sink;
    EventLog events;
    const std::string url = server.url(c.stall == Stall::BeforeThePostsReply ? "/launcher/launcher.php" : "/held");
    const auto before = std::chrono::steady_clock::now();
    auto request = std::async(std::launch::async, [&] {
      if (c.stall == Stall::BeforeThePostsReply) {
        http.postForm(url, {{"acao", "configuracao"}}, sink);
      } else {
        http.get(url, sink, events);
      }
    });
    // Finishing within kWaitLimit, while the handler is still held, shows the client gave up on
    // its own.
    ASSERT_EQ(request.wait_for(kWaitLimit), std::future_status::ready) << "the stalled request was not given up";
    const auto took = std::chrono::steady_clock::now() - before;
    try {
      request.get();
      FAIL() << "expected an error";
    } catch (const platform::HttpError& e) {
      EXPECT_TRUE(e.passing()) << "a stall is worth another try: " << e.what();
      EXPECT_NE(std::string(e.what()).find(url), std::string::npos) << e.what();
    }
    // The failure may not come before the quiet time has passed.
    EXPECT_GE(took, kQuiet) << "given up before the time-out";
    EXPECT_TRUE(events.entries.empty() || events.entries.back() != "end");
  }
}

TEST(CurlHttpGet, ASlowBodyWhoseBytesKeepComingIsNotCutOff) {
  constexpr auto kQuiet = 400ms;
  constexpr std::size_t kBlocks = 8;
  RecordingServer server;
  server.routes().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& out) {
      // Each write is one byte, so offset counts the blocks written. After eight the body is done.
      if (offset >= kBlocks) {
        out.done();
        return true;
      }
      // The site's pace: a byte every 150 ms, the whole body well over the time-out.
      if (offset > 0) std::this_thread::sleep_for(150ms);
      out.write("s", 1);
      return true;
    });
  });
  native::CurlHttpClient http(kQuiet);
  StringSink sink;
  EventLog events;
  const auto before = std::chrono::steady_clock::now();
  http.get(server.url("/slow"), sink, events);
  // The request outlasted the time-out and still ended normally, with every byte and an end event.
  EXPECT_GT(std::chrono::steady_clock::now() - before, kQuiet);
  EXPECT_EQ(sink.bytes(), std::string(kBlocks, 's'));
  EXPECT_EQ(events.entries.back(), "end");
}

TEST(CurlHttpGet, MakesNoRequestWhenStoppedAlready) {
  RecordingServer server;
  server.routes().Get("/file", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content("x", "text/plain");
  });
  native::CurlHttpClient http;
  StringSink sink;
  EventLog events;
  std::stop_source stop;
  // Stop is requested before get is called. The client must throw without connecting, so nothing
  // is recorded.
  stop.request_stop();
  EXPECT_THROW(http.get(server.url("/file"), sink, events, stop.get_token()), platform::HttpError);
  EXPECT_TRUE(server.seen().empty());
}

TEST(CurlHttpClient, ReachabilityIsAConnectionToTheSitesPort) {
  RecordingServer server;
  native::CurlHttpClient http;
  struct Case {
    std::string url;
    bool reachable;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(server.port()), true},
      {"http://127.0.0.1:" + std::to_string(closedPort()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(http.checkConnection(c.url), c.reachable);
  }
  // The reachability check connects to the port but sends no HTTP request, so the server records
  // nothing.
  EXPECT_TRUE(server.seen().empty()) << "nothing is requested";
}

}  // namespace
