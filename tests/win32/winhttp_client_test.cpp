// WinHttpClient under Wine against a loopback server in this program: the GET's
// request line and headers, cookies of the client's session, statuses and
// redirects, the body and its transfer events on the calling thread,
// cancellation, the receive time-out, the message loop kept turning on the
// user-interface thread, and the reachability test.
#include "win32/winhttp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "message_loop.h"
#include "platform/file_text.h"
#include "win32/ui_dispatcher.h"

namespace {

using testing_support::httpReply;
using testing_support::LoopbackServer;
using testing_support::Reply;
using testing_support::SeenRequest;

// Records what reaches the sink and the events, with the thread of each call.
class Recorder : public platform::ResponseSink, public platform::TransferEvents {
 public:
  void start(std::int64_t offset) override { starts.push_back(offset); }
  void write(const void* data, std::size_t size) override {
    threads.push_back(GetCurrentThreadId());
    body.append(static_cast<const char*>(data), size);
    if (onWrite) onWrite();
  }
  void workBegin(platform::WorkMode mode, std::int64_t expected) override {
    threads.push_back(GetCurrentThreadId());
    EXPECT_EQ(mode, platform::WorkMode::Read);
    log.push_back("begin " + std::to_string(expected));
  }
  void work(platform::WorkMode mode, std::int64_t count) override {
    threads.push_back(GetCurrentThreadId());
    EXPECT_EQ(mode, platform::WorkMode::Read);
    counts.push_back(count);
    if (onWork) onWork(count);
  }
  void workEnd(platform::WorkMode mode) override {
    threads.push_back(GetCurrentThreadId());
    EXPECT_EQ(mode, platform::WorkMode::Read);
    log.push_back("end");
  }

  std::string body;
  std::vector<std::string> log;  // begin and end
  std::vector<std::int64_t> counts;
  std::vector<DWORD> threads;
  std::vector<std::int64_t> starts;  // where each body began
  std::function<void()> onWrite;
  std::function<void(std::int64_t)> onWork;
};

Reply answer(std::string bytes) { return Reply{std::move(bytes), false, {}}; }

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::uint16_t closedPort() {
  // A port the server had and gave back: nothing listens there.
  LoopbackServer gone([](const SeenRequest&) { return Reply{}; });
  return gone.port();
}

TEST(WinHttpGet, SendsAnHttp11GetWithTheLaunchersHeadersOnly) {
  LoopbackServer server([](const SeenRequest&) { return answer(httpReply(200, "lista")); });
  win32::WinHttpClient client;
  Recorder got;
  client.get(server.url("/Lista/Lista.rar"), got, got);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const SeenRequest& r = requests[0];
  EXPECT_EQ(r.requestLine, "GET /Lista/Lista.rar HTTP/1.1");
  EXPECT_EQ(r.values("Accept"), std::vector<std::string>{"text/html, */*"});
  EXPECT_EQ(r.values("User-Agent"), std::vector<std::string>{"Mozilla/3.0 (compatible; Launcher HTTP client)"});
  EXPECT_EQ(r.values("Content-Type"), std::vector<std::string>{"text/html"});
  EXPECT_EQ(r.values("Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
  for (const char* absent : {"Content-Length", "Range", "Authorization", "Proxy-Authorization", "Referer", "Cookie"}) {
    EXPECT_TRUE(r.values(absent).empty()) << absent;
  }
  EXPECT_EQ(got.body, "lista");
}

// What reaches a sink, in order: "type V" for the Content-Type, "start N", and the body.
class TypedSink : public platform::ResponseSink {
 public:
  void contentType(std::string_view value) override { calls.push_back("type " + std::string(value)); }
  void start(std::int64_t offset) override { calls.push_back("start " + std::to_string(offset)); }
  void write(const void* data, std::size_t size) override { calls.emplace_back(static_cast<const char*>(data), size); }
  std::vector<std::string> calls;
};

TEST(WinHttpGet, HandsTheRepliesContentTypeToTheSinkBeforeItsBody) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> calls;
  } cases[] = {
      {"a charset named in the header only", httpReply(200, "ok", "Content-Type: text/html; charset=utf-8\r\n"),
       {"type text/html; charset=utf-8", "start 0", "ok"}},
      {"the name in small letters", httpReply(200, "ok", "content-type: text/html;charset=windows-1252\r\n"),
       {"type text/html;charset=windows-1252", "start 0", "ok"}},
      {"none sent: none passed on", httpReply(200, "ok"), {"start 0", "ok"}},
      {"a refused reply passes nothing on", httpReply(404, "no", "Content-Type: text/html; charset=utf-8\r\n"),
       {}},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&c](const SeenRequest&) { return answer(c.reply); });
    win32::WinHttpClient client;
    TypedSink sink;
    Recorder events;
    try {
      client.get(server.url("/launcher/meio.php"), sink, events);
    } catch (const platform::HttpError&) {
    }
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
}

TEST(WinHttpGet, SendsBackslashesAsSlashesAndThePathsEscapesAsGiven) {
  struct Case {
    const char* path;
    const char* target;
  };
  const Case cases[] = {
      {"/Lista/Update/sub\\dir\\x.bin.rar", "/Lista/Update/sub/dir/x.bin.rar"},
      {"/Lista/Update/M%C3%BAsica/tema%20%C3%A7%C3%A3o.txt.rar", "/Lista/Update/M%C3%BAsica/tema%20%C3%A7%C3%A3o.txt.rar"},
      {"/Lista/Update/a%25b%2Fc.rar", "/Lista/Update/a%25b%2Fc.rar"},
      {"/p?q=1%2F2&r=%20", "/p?q=1%2F2&r=%20"},
  };
  LoopbackServer server([](const SeenRequest&) { return answer(httpReply(200, "")); });
  win32::WinHttpClient client;
  for (const Case& c : cases) {
    Recorder got;
    client.get(server.url(c.path), got, got);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(requests[i].target, cases[i].target);
}

TEST(WinHttpGet, OnlyA2xxSucceedsAndOnlyItsBodyIsWritten) {
  struct Case {
    int status;
    bool succeeds;
  };
  const Case cases[] = {{200, true}, {201, true}, {203, true}, {206, true}, {299, true},
                        {301, false}, {302, false}, {303, false}, {304, false}, {307, false},
                        {308, false}, {400, false}, {403, false}, {404, false}, {500, false}, {503, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackServer server([&](const SeenRequest& r) {
      if (r.target == "/elsewhere") return answer(httpReply(200, "followed"));
      return answer(httpReply(c.status, "page of status " + std::to_string(c.status),
                              "Location: /elsewhere\r\nSet-Cookie: seen=1\r\n"));
    });
    win32::WinHttpClient client;
    Recorder got;
    if (c.succeeds) {
      client.get(server.url("/file"), got, got);
      EXPECT_EQ(got.body, "page of status " + std::to_string(c.status));
    } else {
      EXPECT_THROW(client.get(server.url("/file"), got, got), platform::HttpError);
      EXPECT_EQ(got.body, "");
      EXPECT_TRUE(got.log.empty() && got.counts.empty()) << "no transfer events for a failure";
    }
    EXPECT_EQ(server.requests().size(), 1u) << "redirects are not followed";
  }
}

TEST(WinHttpGet, TheErrorNamesTheStatusAndTheAddress) {
  LoopbackServer server([](const SeenRequest&) { return answer(httpReply(404, "no")); });
  win32::WinHttpClient client;
  Recorder got;
  try {
    client.get(server.url("/Lista/Lista.rar"), got, got);
    FAIL() << "no error";
  } catch (const platform::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(server.url("/Lista/Lista.rar")), std::string::npos) << e.what();
  }
}

TEST(WinHttpGet, CookiesSetByAReplyGoBackOnTheSameClientsLaterRequests) {
  LoopbackServer server([](const SeenRequest& r) {
    if (r.target == "/first") return answer(httpReply(200, "", "Set-Cookie: sessao=abc123; Path=/\r\n"));
    return answer(httpReply(200, ""));
  });
  win32::WinHttpClient client;
  Recorder got;
  client.get(server.url("/first"), got, got);
  client.get(server.url("/second"), got, got);
  win32::WinHttpClient another;
  another.get(server.url("/third"), got, got);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].values("Cookie").empty());
  ASSERT_EQ(requests[1].values("Cookie").size(), 1u);
  EXPECT_NE(requests[1].values("Cookie")[0].find("sessao=abc123"), std::string::npos);
  EXPECT_TRUE(requests[2].values("Cookie").empty()) << "cookies belong to one client";
}

TEST(WinHttpGet, RaisesBeginWithTheAnnouncedLengthCumulativeCountsAndEndOnTheCallingThread) {
  struct Case {
    const char* name;
    std::size_t size;
    std::string replyHead;  // empty: a plain reply with Content-Length
    std::int64_t announced;
  };
  const std::size_t big = 3 * 1024 * 1024 + 7;
  const Case cases[] = {
      {"empty", 0, "", 0},
      {"small", 10, "", 10},
      {"several blocks", big, "", static_cast<std::int64_t>(big)},
      {"until the connection closes", 100000, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = pattern(c.size);
    LoopbackServer server([&](const SeenRequest&) {
      return answer(c.replyHead.empty() ? httpReply(200, body) : c.replyHead + body);
    });
    win32::WinHttpClient client;
    for (const bool onThisThread : {true, false}) {
      SCOPED_TRACE(onThisThread ? "user-interface thread" : "other thread");
      Recorder got;
      DWORD caller = 0;
      auto run = [&] {
        caller = GetCurrentThreadId();
        client.get(server.url("/file.rar"), got, got);
      };
      if (onThisThread) {
        run();
      } else {
        std::thread(run).join();
      }
      EXPECT_TRUE(got.body == body) << "the body arrives whole and in order";
      EXPECT_EQ(got.log, (std::vector<std::string>{"begin " + std::to_string(c.announced), "end"}));
      for (std::size_t i = 1; i < got.counts.size(); ++i) EXPECT_LT(got.counts[i - 1], got.counts[i]);
      if (c.size > 0) {
        ASSERT_FALSE(got.counts.empty());
        EXPECT_EQ(got.counts.back(), static_cast<std::int64_t>(c.size));
      }
      for (const DWORD t : got.threads) EXPECT_EQ(t, caller);
    }
  }
}

TEST(WinHttpGet, ABodyCutShortIsAFailureWithoutAnEndEvent) {
  LoopbackServer server([](const SeenRequest&) {
    return answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789");
  });
  win32::WinHttpClient client;
  Recorder got;
  EXPECT_THROW(client.get(server.url("/cut.rar"), got, got), platform::HttpError);
  EXPECT_EQ(got.log, std::vector<std::string>{"begin 1000"});
}

TEST(WinHttpGet, NoServerIsAFailure) {
  win32::WinHttpClient client;
  Recorder got;
  EXPECT_THROW(client.get("http://127.0.0.1:" + std::to_string(closedPort()) + "/Lista/Lista.rar", got, got),
               platform::HttpError);
  EXPECT_TRUE(got.log.empty());
}

TEST(WinHttpGet, ASinksErrorEndsTheRequestAndReachesTheCaller) {
  const std::string body = pattern(2 * 1024 * 1024);
  LoopbackServer server([&](const SeenRequest&) { return answer(httpReply(200, body)); });
  win32::WinHttpClient client;
  Recorder got;
  got.onWrite = [] { throw platform::FileError(112, "Disco cheio"); };
  EXPECT_THROW(client.get(server.url("/full.rar"), got, got), platform::FileError);
  Recorder again;
  client.get(server.url("/again.rar"), again, again);
  EXPECT_TRUE(again.body == body) << "the client works on";
}

TEST(WinHttpGet, AStopBeforeTheRequestFailsAtOnce) {
  win32::WinHttpClient client;
  std::stop_source stop;
  stop.request_stop();
  Recorder got;
  EXPECT_THROW(client.get("http://127.0.0.1:" + std::to_string(closedPort()) + "/x", got, got, stop.get_token()),
               platform::HttpError);
}

TEST(WinHttpGet, AStopWhileWaitingForTheReplyEndsTheRequest) {
  // The server holds its whole reply; without the stop the request would
  // succeed once the server lets it go.
  LoopbackServer server([](const SeenRequest&) { return Reply{"", true, httpReply(200, "late")}; });
  win32::WinHttpClient client;
  std::stop_source stop;
  std::thread stopper([&] {
    server.waitForRequests(1);
    stop.request_stop();
  });
  Recorder got;
  try {
    client.get(server.url("/slow.rar"), got, got, stop.get_token());
    ADD_FAILURE() << "the request was not stopped";
  } catch (const platform::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
  }
  stopper.join();
  EXPECT_EQ(got.body, "");
}

TEST(WinHttpGet, AStopWhileTheBodyArrivesEndsTheRequestAndTheClientWorksOn) {
  const std::string first = pattern(64 * 1024);
  const std::string rest = pattern(1024 * 1024);
  LoopbackServer server([&](const SeenRequest& r) {
    if (r.target == "/after.rar") return answer(httpReply(200, "next"));
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size() + rest.size()) +
                     "\r\nConnection: close\r\n\r\n" + first,
                 true, rest};
  });
  win32::WinHttpClient client;
  std::stop_source stop;
  Recorder got;
  got.onWork = [&](std::int64_t) { stop.request_stop(); };
  std::thread worker([&] {
    try {
      client.get(server.url("/big.rar"), got, got, stop.get_token());
      ADD_FAILURE() << "the request was not stopped";
    } catch (const platform::HttpError& e) {
      EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
    }
  });
  worker.join();
  EXPECT_LE(got.body.size(), first.size());
  EXPECT_EQ(got.log, std::vector<std::string>{"begin " + std::to_string(first.size() + rest.size())});
  EXPECT_EQ(got.counts.size(), 1u) << "nothing is raised after the stop";
  server.release();
  Recorder next;
  client.get(server.url("/after.rar"), next, next);
  EXPECT_EQ(next.body, "next");
  EXPECT_TRUE(server.releasedInTime());
}

TEST(WinHttpGet, OnTheUserInterfaceThreadTheWaitKeepsItsMessagesFlowing) {
  // The server holds the reply until a task posted to this thread has run:
  // it can only run if the waiting GET dispatches this thread's messages.
  LoopbackServer server([](const SeenRequest&) { return Reply{"", true, httpReply(200, "lista")}; });
  win32::UiDispatcher dispatcher;
  win32::WinHttpClient client;
  std::vector<std::string> order;
  Recorder got;
  got.onWrite = [&] { order.push_back("body"); };
  std::thread poster([&] {
    server.waitForRequests(1);
    dispatcher.post([&] {
      order.push_back("task");
      server.release();
    });
  });
  client.get(server.url("/Lista/Lista.rar"), got, got);
  poster.join();
  testing_support::pumpPendingMessages();
  EXPECT_EQ(order, (std::vector<std::string>{"task", "body"}));
  EXPECT_TRUE(server.releasedInTime());
}

TEST(WinHttpGet, OnTheUserInterfaceThreadEachMessageIsFirstOfferedToTheFilter) {
  // The reply is held until the filter has seen this thread's message.
  LoopbackServer server([](const SeenRequest&) { return Reply{"", true, httpReply(200, "x")}; });
  std::vector<UINT> filtered;
  win32::WinHttpClient client([&](const MSG& msg) {
    if (msg.message != WM_APP) return false;
    filtered.push_back(msg.message);
    server.release();
    return true;  // handled: not dispatched
  });
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
  Recorder got;
  client.get(server.url("/x"), got, got);
  EXPECT_EQ(filtered, std::vector<UINT>{WM_APP});
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_TRUE(server.releasedInTime());
}

TEST(WinHttpGet, OnAnotherThreadTheWaitLeavesItsMessagesAlone) {
  LoopbackServer server([](const SeenRequest&) { return answer(httpReply(200, "x")); });
  win32::WinHttpClient client;
  std::thread([&] {
    // A message of this thread's own, posted before the request.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives the thread its queue
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    Recorder got;
    client.get(server.url("/x"), got, got);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE)) << "the message is still waiting";
  }).join();
}

TEST(WinHttpGet, FailuresWorthAnotherTryAreTold) {
  struct Case {
    const char* what;
    std::string reply;  // empty: nothing listens
    bool passing;
    int status;
  } cases[] = {
      {"503", httpReply(503, "busy"), true, 503},
      {"408", httpReply(408, "slow"), true, 408},
      {"429", httpReply(429, "later"), true, 429},
      {"404", httpReply(404, "no"), false, 404},
      {"a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789", true, 0},
      {"nothing listens", "", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server([&](const SeenRequest&) { return answer(c.reply); });
    const std::string url = c.reply.empty() ? "http://127.0.0.1:" + std::to_string(closedPort()) + "/f.rar"
                                            : server.url("/f.rar");
    win32::WinHttpClient client;
    Recorder got;
    try {
      client.get(url, got, got);
      ADD_FAILURE() << "no error";
    } catch (const platform::HttpError& e) {
      EXPECT_EQ(e.passing(), c.passing) << e.what();
      EXPECT_EQ(e.status(), c.status) << e.what();
    }
  }
}

TEST(WinHttpClient, NothingReceivedForTheTimeOutEndsARequestAsAPassingFailure) {
  // Without the time-out each request would succeed once the server lets its reply go.
  constexpr auto kQuiet = std::chrono::milliseconds(500);
  const std::string first = pattern(1000);
  const struct Case {
    const char* what;
    bool post;
    Reply reply;
  } cases[] = {
      {"a GET before the reply", false, Reply{"", true, httpReply(200, "late")}},
      {"a GET after the first block", false,
       Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nConnection: close\r\n\r\n" + first, true, first}},
      {"the configuration POST before its reply", true, Reply{"", true, httpReply(200, "late")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server([&c](const SeenRequest&) { return c.reply; });
    win32::WinHttpClient client({}, kQuiet);
    Recorder got;
    const auto before = std::chrono::steady_clock::now();
    try {
      if (c.post) {
        client.postForm(server.url("/launcher/launcher.php"), {{"acao", "configuracao"}}, got);
      } else {
        client.get(server.url("/f.rar"), got, got);
      }
      ADD_FAILURE() << "no error";
    } catch (const platform::HttpError& e) {
      EXPECT_TRUE(e.passing()) << "a stall is worth another try: " << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, kQuiet) << "given up before the time-out";
    EXPECT_LT(took, LoopbackServer::kHoldLimit / 2) << "given up only when the server went on";
    EXPECT_TRUE(got.log.empty() || got.log.back() != "end");
    server.release();
  }
}

TEST(WinHttpGet, AsksForTheRestOfAResourceAndTakesWhatTheSiteAnswers) {
  const std::string content = "0123456789abcdefghij";
  struct Case {
    const char* what;
    std::int64_t from;
    std::string reply;
    std::vector<std::int64_t> starts;
    std::string body;
    int status;  // of the error; -1 when none
  } cases[] = {
      {"a 206 from there", 12,
       httpReply(206, content.substr(12), "Content-Range: bytes 12-19/20\r\n"), {12}, content.substr(12), -1},
      {"a 200 with the whole resource", 12, httpReply(200, content), {0}, content, -1},
      {"a 206 from elsewhere", 12, httpReply(206, content, "Content-Range: bytes 0-19/20\r\n"), {}, "", 0},
      {"a 416", 25, httpReply(416, "", "Content-Range: bytes */20\r\n"), {}, "", 416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server([&](const SeenRequest&) { return answer(c.reply); });
    win32::WinHttpClient client;
    Recorder got;
    std::thread worker([&] {
      try {
        client.get(server.url("/f.rar"), got, got, {}, c.from);
        EXPECT_EQ(c.status, -1);
      } catch (const platform::HttpError& e) {
        EXPECT_EQ(e.status(), c.status) << e.what();
        EXPECT_FALSE(e.passing()) << e.what();
      }
    });
    worker.join();
    EXPECT_EQ(got.starts, c.starts);
    EXPECT_EQ(got.body, c.body);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].values("Range"), std::vector<std::string>{"bytes=" + std::to_string(c.from) + "-"});
  }
}

TEST(WinHttpGet, OnAWorkerTheBodyAndItsEventsStayOnThatThreadAndSeveralRunAtOnce) {
  const std::string body = pattern(300 * 1024);
  LoopbackServer server([&](const SeenRequest&) { return answer(httpReply(200, body)); });
  win32::WinHttpClient client;
  Recorder got[3];
  DWORD ids[3] = {};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&, i] {
      ids[i] = GetCurrentThreadId();
      client.get(server.url("/f" + std::to_string(i) + ".rar"), got[i], got[i]);
    });
  }
  for (auto& w : workers) w.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(got[i].body == body) << i;
    EXPECT_EQ(got[i].log.back(), "end");
    for (const DWORD t : got[i].threads) EXPECT_EQ(t, ids[i]);
  }
}

TEST(WinHttpCheckConnection, TellsWhetherSomethingAnswersAtTheHostAndPort) {
  LoopbackServer server([](const SeenRequest&) { return answer(httpReply(200, "")); });
  win32::WinHttpClient client;
  EXPECT_TRUE(client.checkConnection(server.url("")));
  EXPECT_TRUE(client.checkConnection(server.url("/Lista/")));
  EXPECT_FALSE(client.checkConnection("http://127.0.0.1:" + std::to_string(closedPort())));
}

}  // namespace
