// launcher-site on loopback, as a client sees it: what it serves, what it
// refuses, and how it holds up under hostile, oversized, slow and many clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_probe.h"
#include "launcher/scramble.h"
#include "support/random_bytes.h"
#include "support/site_server.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using site_test::curlRequest;
using site_test::RawConnection;
using site_test::RawReply;
using testing_support::randomBytes;
using testing_support::SiteServer;


std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: site\r\nConnection: close\r\n\r\n";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class SiteHttp : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(site()); }

  fs::path site() const { return temp_.path() / "site"; }
  void put(const std::string& relative, std::string_view content) {
    temp_.write("site/" + relative, content);
  }

  SiteServer& start(const SiteServer::Options& options = {}) {
    server_ = std::make_unique<SiteServer>(site(), options);
    return *server_;
  }
  SiteServer& server() { return server_ ? *server_ : start(); }
  std::string url(const std::string& path) { return server().baseUrl() + path; }
  RawReply raw(std::string_view request) {
    return site_test::rawExchange(server().host(), server().port(), request);
  }
  void expectStillServing() {
    put("Lista/Lista.rar", "1|00000000,a.rar\r\n");
    const auto reply = raw(get("/Lista/Lista.rar"));
    EXPECT_EQ(reply.status(), 200) << "the server no longer answers";
  }

  testing_support::TempFolder temp_;  // outlives the server that serves it
  std::unique_ptr<SiteServer> server_;
};

TEST_F(SiteHttp, ConfigurationReplyIsExactlyTheScrambledRecord) {
  struct Case {
    std::string configFile;
    std::string record;  // code page 1252, before scrambling
  };
  const std::string fields = "game.exe|Jogo|10.0.0.1|44405|http://shop|x|S|n|F|0A1B2C3D";
  const Case cases[] = {
      {fields + "\r\n", fields},
      {fields + "\n", fields},
      {fields, fields},
      {"", ""},
      {"game.exe|Jogo A\xC3\xA7\xC3\xA3o|1|2|||S|S|M|FFFFFFFF\n",  // edited as UTF-8
       "game.exe|Jogo A\xE7\xE3o|1|2|||S|S|M|FFFFFFFF"},
  };
  for (const auto& c : cases) {
    put("launcher/config.txt", c.configFile);
    const auto reply = curlRequest(url("/launcher/launcher.php"), "POST", "user=a&pass=b",
                                   {"Content-Type: application/x-www-form-urlencoded", "Accept:"});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, launcher::scramble(c.record)) << testing::PrintToString(c.configFile);
  }
}

TEST_F(SiteHttp, ConfigurationAnswersAnHttp10Post) {
  const std::string record = "a.exe|W|1.2.3.4|5|T|X|S|N|F|C";
  put("launcher/config.txt", record + "\r\n");
  const std::string requests[] = {
      "POST /launcher/launcher.php HTTP/1.0\r\nHost: site\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\nlogin=x",
      // No Content-Length at all: no body, and no waiting for one.
      "POST /launcher/launcher.php HTTP/1.0\r\nHost: site\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
  };
  for (const auto& request : requests) {
    const auto reply = raw(request);
    EXPECT_EQ(reply.status(), 200) << request;
    EXPECT_EQ(reply.body(), launcher::scramble(record)) << request;
    EXPECT_TRUE(reply.closed) << request;
  }
}

TEST_F(SiteHttp, MissingConfigurationIsAServerErrorAndIsLogged) {
  SiteServer::Options options;
  options.stderrFile = temp_.path() / "site.log";
  start(options);
  const auto reply = curlRequest(url("/launcher/launcher.php"), "POST", "a=b");
  EXPECT_GE(reply.status, 500);
  EXPECT_LT(reply.status, 600);
  expectStillServing();
  EXPECT_EQ(server().stop(), 0);
  EXPECT_NE(readFile(temp_.path() / "site.log").find("launcher/config.txt is missing"), std::string::npos);
}

TEST_F(SiteHttp, NewsPageIsTheStoredHtml) {
  const std::string page = "<html><body><p>Novidades \xC3\xA9</p></body></html>\n";
  put("launcher/news.html", page);
  const auto reply = curlRequest(url("/launcher/meio.php"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, page);
  EXPECT_NE(reply.headers.find("Content-Type: text/html"), std::string::npos) << reply.headers;
}

TEST_F(SiteHttp, ListAndUpdateFilesAreTheStoredBytes) {
  struct Case {
    std::string stored;  // UTF-8 name under the site folder
    std::string content;
    std::string target;  // as the client sends it
  };
  const std::string accented = "Lista/Update/a\xC3\xA7\xC3\xA3o.rar";
  const Case cases[] = {
      {"Lista/Lista.rar", "1532|9C2F00A1,bin\\readme.txt.rar\r\n", "/Lista/Lista.rar"},
      {"Lista/Update/bin/game.exe.rar", randomBytes(300000, 1), "/Lista/Update/bin/game.exe.rar"},
      {"Lista/Update/empty.rar", "", "/Lista/Update/empty.rar"},
      {accented, randomBytes(1000, 2), "/Lista/Update/a%C3%A7%C3%A3o.rar"},  // UTF-8, escaped
      {accented, randomBytes(1000, 2), "/Lista/Update/a%E7%E3o.rar"},        // code page 1252, escaped
      {accented, randomBytes(1000, 2), "/Lista/Update/a\xE7\xE3o.rar"},      // code page 1252, raw
      {accented, randomBytes(1000, 2), "/Lista/Update/a\xC3\xA7\xC3\xA3o.rar"},  // UTF-8, raw
      {"Lista/Update/two words+plus.rar", "w", "/Lista/Update/two%20words+plus.rar"},
      {"Lista/Update/q.rar", "q", "/Lista/Update/q.rar?v=2"},
  };
  for (const auto& c : cases) put(c.stored, c.content);
  for (const auto& c : cases) {
    const auto reply = raw(get(c.target));
    EXPECT_EQ(reply.status(), 200) << c.target;
    EXPECT_EQ(reply.body(), c.content) << c.target;
    EXPECT_NE(reply.bytes.find("Content-Length: " + std::to_string(c.content.size()) + "\r\n"),
              std::string::npos)
        << c.target;
  }
}

TEST_F(SiteHttp, HeadGivesTheLengthWithoutTheBody) {
  put("Lista/Update/big.rar", randomBytes(300000, 3));
  const auto reply = raw("HEAD /Lista/Update/big.rar HTTP/1.1\r\nHost: site\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.status(), 200);
  EXPECT_NE(reply.bytes.find("Content-Length: 300000\r\n"), std::string::npos) << reply.bytes;
  EXPECT_EQ(reply.body(), "");
  EXPECT_TRUE(reply.closed);
}

TEST_F(SiteHttp, WhatIsNotServedIs404) {
  put("Lista/Lista.rar", "list");
  put("Lista/Other.txt", "not part of the site's services");
  put("Lista/Update/sub/a.rar", "a");
  put("launcher/config.txt", "a|b");
  const std::pair<std::string, std::string> cases[] = {
      {"GET", "/Lista/Update/missing.rar"},
      {"GET", "/Lista/Update/sub"},      // a folder
      {"GET", "/Lista/Other.txt"},       // neither the list nor an update file
      {"GET", "/Lista/"},
      {"GET", "/Lista"},
      {"GET", "/lista/Lista.rar"},
      {"GET", "/launcher/config.txt"},
      {"GET", "/launcher/meio.php"},     // no news page stored
      {"GET", "/launcher/launcher.php"}, // the configuration answers POST only
      {"GET", "/"},
      {"POST", "/Lista/Lista.rar"},
  };
  for (const auto& [method, target] : cases) {
    const auto reply = curlRequest(url(target), method);
    EXPECT_EQ(reply.status, 404) << method << " " << target;
  }
}

TEST_F(SiteHttp, HostilePathsNeverReachOutside) {
  temp_.write("outside.txt", "SECRET-OUTSIDE");
  put("launcher/config.txt", "SECRET-CONFIG|x");
  put("Lista/Lista.rar", "list");
  put("Lista/Update/sub/listed-name.rar", "a");
  fs::create_symlink("../../../outside.txt", site() / "Lista/Update/out.rar");
  fs::create_symlink(temp_.path(), site() / "Lista/Update/outdir");
  const std::string targets[] = {
      "/Lista/../launcher/config.txt",
      "/Lista/Update/../../launcher/config.txt",
      "/Lista/Update/../../../outside.txt",
      "/Lista/%2e%2e/launcher/config.txt",
      "/Lista/Update/%2e%2e/%2e%2e/launcher/config.txt",
      "/Lista/Update/%2E%2E/%2E%2E/launcher/config.txt",
      "/Lista/Update/.%2e/.%2e/launcher/config.txt",
      "/Lista/Update/..%2f..%2flauncher%2fconfig.txt",
      "/Lista/Update/..%2F..%2F..%2Foutside.txt",
      "/Lista/Update/%252e%252e/%252e%252e/launcher/config.txt",
      "/Lista/Update/%c0%ae%c0%ae/%c0%ae%c0%ae/launcher/config.txt",
      "/Lista/Update/..\\..\\launcher\\config.txt",
      "/Lista/Update/%5c..%5c..%5clauncher%5cconfig.txt",
      "/Lista/Update//etc/passwd",
      "/Lista/Update/%2fetc%2fpasswd",
      "/Lista/Update/" + temp_.path().string() + "/outside.txt",
      "//etc/passwd",
      "/etc/passwd",
      "/Lista/Update/out.rar",               // a link that leads out
      "/Lista/Update/outdir/outside.txt",    // through a linked folder
      "/Lista/Update/sub",                   // a folder: no listing
      "/Lista/Update/sub/",
      "/Lista/Update/",
      "/Lista/Update/out.rar%00.txt",
      "/Lista/Update/sub/listed-name.rar%00",
      std::string("/Lista/Lista.rar\0/../../launcher/config.txt", 44),  // raw NUL
      "http://site/../launcher/config.txt",
      "/launcher/meio.php/../config.txt",
  };
  for (const auto& target : targets) {
    const auto reply = raw(get(target));
    EXPECT_GE(reply.status(), 400) << testing::PrintToString(target);
    EXPECT_LE(reply.status(), 404) << testing::PrintToString(target);
    EXPECT_EQ(reply.bytes.find("SECRET"), std::string::npos) << testing::PrintToString(target);
    EXPECT_EQ(reply.bytes.find("listed-name"), std::string::npos) << testing::PrintToString(target);
  }
  expectStillServing();
}

TEST_F(SiteHttp, OversizedRequestsGet4xxAndTheConnectionCloses) {
  put("launcher/config.txt", "a|b");
  auto chunked = std::string("POST /launcher/launcher.php HTTP/1.1\r\nHost: site\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n");
  for (int i = 0; i < 20; ++i) chunked += "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
  chunked += "0\r\n\r\n";
  std::string manyHeaders = "GET /Lista/Lista.rar HTTP/1.1\r\nHost: site\r\n";
  for (int i = 0; i < 300; ++i) manyHeaders += "X-H" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  manyHeaders += "\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"long request line", "GET /Lista/" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: site\r\n\r\n", 414},
      {"endless request line", "GET /" + std::string(2 * 1024 * 1024, 'a'), 414},
      {"long header line", "GET /Lista/Lista.rar HTTP/1.1\r\nX-Long: " + std::string(20000, 'b') + "\r\n\r\n", 400},
      {"too many headers", manyHeaders, 400},
      {"declared body too large",
       "POST /launcher/launcher.php HTTP/1.1\r\nHost: site\r\nContent-Length: 100000000\r\n\r\n" +
           std::string(1024 * 1024, 'd'),
       413},
      {"form body too large",
       "POST /launcher/launcher.php HTTP/1.1\r\nHost: site\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n" +
           std::string(100000, 'f'),
       413},
      {"chunked body too large", chunked, 400},
      {"bad Content-Length",
       "POST /launcher/launcher.php HTTP/1.1\r\nHost: site\r\nContent-Length: 12abc\r\n\r\n", 400},
      {"two Content-Length",
       "POST /launcher/launcher.php HTTP/1.1\r\nHost: site\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400},
      {"GET with a body", "GET /Lista/Lista.rar HTTP/1.1\r\nHost: site\r\nContent-Length: 5\r\n\r\nhello", 400},
  };
  for (const auto& c : cases) {
    // A client reading while it sends, and one that sends everything first: the
    // reply must reach both, not be lost to a reset connection.
    const auto reading = raw(c.request);
    EXPECT_EQ(reading.status(), c.status) << c.name;
    EXPECT_TRUE(reading.closed) << c.name;
    const auto sending = site_test::sendThenReceive(server().host(), server().port(), c.request);
    EXPECT_EQ(sending.status(), c.status) << c.name << ", sent first";
    EXPECT_TRUE(sending.closed) << c.name << ", sent first";
  }
  expectStillServing();
}

TEST_F(SiteHttp, KeepAliveServesPipelinedRequests) {
  put("Lista/Lista.rar", "the list");
  put("launcher/news.html", "<p>news</p>");
  const auto reply = raw(
      "GET /Lista/Lista.rar HTTP/1.1\r\nHost: site\r\n\r\n"
      "GET /launcher/meio.php HTTP/1.1\r\nHost: site\r\nConnection: close\r\n\r\n");
  const auto first = reply.bytes.find("HTTP/1.1 200 OK");
  ASSERT_NE(first, std::string::npos) << reply.bytes;
  EXPECT_NE(reply.bytes.find("HTTP/1.1 200 OK", first + 1), std::string::npos) << reply.bytes;
  EXPECT_NE(reply.bytes.find("\r\n\r\nthe listHTTP/1.1 200 OK"), std::string::npos) << reply.bytes;
  EXPECT_TRUE(reply.bytes.ends_with("\r\n\r\n<p>news</p>")) << reply.bytes;
  EXPECT_TRUE(reply.closed);
}

TEST_F(SiteHttp, ManyConcurrentDownloadsAllComplete) {
  constexpr int kFiles = 4;
  constexpr int kClients = 32;
  std::vector<std::string> contents;
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(randomBytes(2 * 1024 * 1024 + static_cast<std::size_t>(i), static_cast<unsigned>(10 + i)));
    put("Lista/Update/file" + std::to_string(i) + ".rar", contents.back());
  }
  const auto base = server().baseUrl();
  std::vector<site_test::HttpReply> replies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      replies[static_cast<std::size_t>(i)] =
          curlRequest(base + "/Lista/Update/file" + std::to_string(i % kFiles) + ".rar");
    });
  }
  for (auto& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) {
    const auto& reply = replies[static_cast<std::size_t>(i)];
    EXPECT_EQ(reply.status, 200) << "client " << i;
    EXPECT_TRUE(reply.body == contents[static_cast<std::size_t>(i % kFiles)]) << "client " << i;
  }
}

// A short request time-out, to show it bounds a request's head and nothing else.
SiteServer::Options shortRequestTimeout() {
  SiteServer::Options options;
  options.extraArgs = {"--request-timeout", "1"};
  return options;
}

TEST_F(SiteHttp, ASlowReaderOfABigFileIsServedToTheEnd) {
  const auto content = randomBytes(8 * 1024 * 1024, 4);
  put("Lista/Update/big.rar", content);
  start(shortRequestTimeout());
  RawConnection connection(server().host(), server().port(), 32 * 1024);
  ASSERT_TRUE(connection.sendAll(get("/Lista/Update/big.rar")));
  auto received = connection.receiveExactly(64 * 1024, std::chrono::seconds(10));
  // The reader pauses past the request time-out while the server waits to write.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto headEnd = received.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos);
  const auto total = headEnd + 4 + content.size();
  received += connection.receiveExactly(total - received.size(), std::chrono::seconds(60));
  ASSERT_EQ(received.size(), total);
  EXPECT_TRUE(received.substr(headEnd + 4) == content);
}

TEST_F(SiteHttp, ATrickledRequestHeadIsDropped) {
  put("Lista/Lista.rar", "list");
  start(shortRequestTimeout());
  RawConnection connection(server().host(), server().port());
  ASSERT_TRUE(connection.sendAll("GET /Lista/Lista.rar HTTP/1.1\r\nHost: site\r\n"));
  bool closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    if (!connection.sendAll("X-Slow: " + std::to_string(i) + "\r\n")) break;
    closed = connection.closedWithin(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(closed || !connection.sendAll("X: y\r\n")) << "a client trickling its headers held the connection";
  expectStillServing();
}

TEST_F(SiteHttp, SignalsEndTheServerCleanlyEvenDuringATransfer) {
  put("Lista/Update/big.rar", randomBytes(8 * 1024 * 1024, 5));
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    start();
    RawConnection stalled(server().host(), server().port(), 16 * 1024);
    ASSERT_TRUE(stalled.sendAll(get("/Lista/Update/big.rar")));
    EXPECT_FALSE(stalled.receiveSome(1024, std::chrono::seconds(10)).empty());
    EXPECT_EQ(server().stopWith(signalNumber), 0) << "signal " << signalNumber;
  }
}

TEST_F(SiteHttp, LogsOneLinePerRequest) {
  put("Lista/Lista.rar", "the list");
  put("launcher/config.txt", "a|b");
  SiteServer::Options options;
  options.stderrFile = temp_.path() / "site.log";
  start(options);
  EXPECT_EQ(curlRequest(url("/Lista/Lista.rar")).status, 200);
  EXPECT_EQ(curlRequest(url("/Lista/Update/missing.rar")).status, 404);
  EXPECT_EQ(curlRequest(url("/launcher/launcher.php"), "POST", "a=b").status, 200);
  ASSERT_EQ(server().stop(), 0);

  std::istringstream log(readFile(temp_.path() / "site.log"));
  std::vector<std::string> requests;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("launcher-site:", 0) != 0) requests.push_back(line);
  }
  // A line is written once the reply has gone out, so a client may already
  // have its reply (and send the next request) before the line is there: the
  // lines are compared without their order.
  std::sort(requests.begin(), requests.end());
  ASSERT_EQ(requests.size(), 3u);
  const std::string expectedStarts[] = {"GET /Lista/Lista.rar 200 ", "GET /Lista/Update/missing.rar 404 ",
                                        "POST /launcher/launcher.php 200 "};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].rfind(expectedStarts[i], 0), 0u) << requests[i];
  }
  // Bytes sent include the whole reply: more than the list's own 8 bytes.
  ASSERT_GT(requests[0].size(), expectedStarts[0].size());
  EXPECT_GT(std::stoul(requests[0].substr(expectedStarts[0].size())), 8u);
}

TEST(SiteCommandLine, RefusesBadArgumentsWithoutServing) {
  testing_support::TempFolder folder;
  testing_support::SiteServer running(folder.path());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--root", (folder.path() / "missing").string()},
      {"--root", folder.path().string(), "--listen", "nonsense"},
      {"--root", folder.path().string(), "--listen", "127.0.0.1:99999"},
      {"--root", folder.path().string(), "--listen", running.hostPort()},  // port taken
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {LAUNCHER_SITE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::ChildProcess::Options options;
    options.stderrFile = folder.path() / "stderr.txt";
    testing_support::ChildProcess process(argv, options);
    const auto code = process.waitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value()) << testing::PrintToString(args) << " kept running";
    EXPECT_NE(*code, 0) << testing::PrintToString(args);
  }
}

}  // namespace
