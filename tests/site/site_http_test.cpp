// launcher-site on loopback, as a client sees it: what it serves, what it
// refuses, and how it holds up under hostile, oversized, slow and many clients.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

// A header's value in the first response of `reply`; nothing when it has none.
std::optional<std::string> headerOf(const RawReply& reply, const std::string& name) {
  const auto headEnd = reply.bytes.find("\r\n\r\n");
  const auto head = reply.bytes.substr(0, headEnd);
  const auto at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + 4 + name.size();
  return head.substr(start, head.find("\r\n", start) - start);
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
  // No charset: the launcher would take one here over the page's own
  // declaration, and the site cannot know which the operator's page uses.
  EXPECT_NE(reply.headers.find("Content-Type: text/html\r\n"), std::string::npos) << reply.headers;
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
      {"Lista/Chaves.txt", "launcher-key-rotation 1\n", "/Lista/Chaves.txt"},
      {"Lista/Manifesto2.txt", "launcher-manifest 2\n", "/Lista/Manifesto2.txt"},
      {"Lista/Launcher.rar", randomBytes(2000, 3), "/Lista/Launcher.rar"},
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

TEST_F(SiteHttp, AGetOfAFileMayAskForOneByteRange) {
  const auto big = randomBytes(300000, 21);  // several of the server's 64 KiB reads
  const std::string small = "0123456789";
  const std::string news = "<html><body>Novidades</body></html>\n";
  put("Lista/Update/big.rar", big);
  put("Lista/Update/small.rar", small);
  put("Lista/Update/empty.rar", "");
  put("launcher/news.html", news);
  struct Case {
    std::string name;
    std::string request;       // the head's lines after the request line and Host
    std::string target;
    int status;
    std::string contentRange;  // empty: none
    std::string body;
    std::string method = "GET";
  };
  const std::string bigRar = "/Lista/Update/big.rar";
  const std::string smallRar = "/Lista/Update/small.rar";
  const std::string emptyRar = "/Lista/Update/empty.rar";
  const Case cases[] = {
      // One range: 206 with exactly those bytes.
      {"first byte", "Range: bytes=0-0\r\n", smallRar, 206, "bytes 0-0/10", "0"},
      {"inside", "Range: bytes=2-4\r\n", smallRar, 206, "bytes 2-4/10", "234"},
      {"all of it", "Range: bytes=0-9\r\n", smallRar, 206, "bytes 0-9/10", small},
      {"across reads", "Range: bytes=65000-200000\r\n", bigRar, 206, "bytes 65000-200000/300000",
       big.substr(65000, 135001)},
      {"last byte", "Range: bytes=299999-299999\r\n", bigRar, 206, "bytes 299999-299999/300000", big.substr(299999)},
      {"end past the end", "Range: bytes=299000-400000\r\n", bigRar, 206, "bytes 299000-299999/300000",
       big.substr(299000)},
      {"open range", "Range: bytes=100000-\r\n", bigRar, 206, "bytes 100000-299999/300000", big.substr(100000)},
      {"suffix range", "Range: bytes=-1000\r\n", bigRar, 206, "bytes 299000-299999/300000", big.substr(299000)},
      {"suffix past the start", "Range: bytes=-20\r\n", smallRar, 206, "bytes 0-9/10", small},
      {"unit in capitals", "Range: BYTES=1-1\r\n", smallRar, 206, "bytes 1-1/10", "1"},
      {"blanks and an empty element", "Range:   bytes=1-2 ,\r\n", smallRar, 206, "bytes 1-2/10", "12"},
      {"name in lower case", "range: bytes=1-2\r\n", smallRar, 206, "bytes 1-2/10", "12"},
      {"name in capitals", "RANGE: bytes=3-3\r\n", smallRar, 206, "bytes 3-3/10", "3"},
      {"last header", "Accept: */*\r\nRange: bytes=5-\r\n", smallRar, 206, "bytes 5-9/10", "56789"},
      {"news page", "Range: bytes=0-5\r\n", "/launcher/meio.php", 206, "bytes 0-5/" + std::to_string(news.size()),
       news.substr(0, 6)},
      {"update list", "Range: bytes=-2\r\n", "/Lista/Lista.rar", 206, "bytes 13-14/15", "\r\n"},
      // Past the end: 416, naming the size.
      {"start at the end", "Range: bytes=10-\r\n", smallRar, 416, "bytes */10", ""},
      {"start past the end", "Range: bytes=300000-300001\r\n", bigRar, 416, "bytes */300000", ""},
      {"empty suffix", "Range: bytes=-0\r\n", smallRar, 416, "bytes */10", ""},
      {"huge start", "Range: bytes=99999999999999999999999-\r\n", smallRar, 416, "bytes */10", ""},
      // An empty file: no byte to start at; a suffix gets the (empty) whole.
      {"empty file, open range", "Range: bytes=0-\r\n", emptyRar, 416, "bytes */0", ""},
      {"empty file, suffix", "Range: bytes=-5\r\n", emptyRar, 200, "", ""},
      // Several ranges: the whole file, never multipart.
      {"two ranges", "Range: bytes=0-1,3-4\r\n", smallRar, 200, "", small},
      {"two ranges, one past the end", "Range: bytes=0-1, 50-60\r\n", smallRar, 200, "", small},
      {"two Range fields", "Range: bytes=0-1\r\nRange: bytes=3-4\r\n", smallRar, 200, "", small},
      // Malformed or another unit: ignored, the whole file.
      {"letters", "Range: bytes=abc\r\n", smallRar, 200, "", small},
      {"last before first", "Range: bytes=5-3\r\n", smallRar, 200, "", small},
      {"three numbers", "Range: bytes=1-2-3\r\n", smallRar, 200, "", small},
      {"no dash", "Range: bytes=5\r\n", smallRar, 200, "", small},
      {"no unit", "Range: 1-2\r\n", smallRar, 200, "", small},
      {"another unit", "Range: items=0-1\r\n", smallRar, 200, "", small},
      {"empty value", "Range:\r\n", smallRar, 200, "", small},
      // Other fields whose names start or end like Range are not ranges.
      {"Ranges", "Ranges: bytes=1-2\r\n", smallRar, 200, "", small},
      {"X-Range", "X-Range: bytes=1-2\r\n", smallRar, 200, "", small},
      {"Range-Unit", "Range-Unit: bytes=1-2\r\n", smallRar, 200, "", small},
      // With If-Range (the site sends no validator that could match): the whole file.
      {"If-Range", "Range: bytes=1-2\r\nIf-Range: \"x\"\r\n", smallRar, 200, "", small},
      // HEAD ignores ranges: the whole file's length, no body.
      {"HEAD", "Range: bytes=2-4\r\n", smallRar, 200, "", "", "HEAD"},
      {"HEAD past the end", "Range: bytes=50-\r\n", smallRar, 200, "", "", "HEAD"},
  };
  put("Lista/Lista.rar", "12|00000000,a\r\n");
  for (const auto& c : cases) {
    const auto reply = raw(c.method + " " + c.target + " HTTP/1.1\r\nHost: site\r\n" + c.request +
                           "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.status(), c.status) << c.name;
    EXPECT_EQ(headerOf(reply, "Content-Range").value_or(""), c.contentRange) << c.name;
    if (c.status == 416) {
      EXPECT_EQ(reply.body().find("0123456789"), std::string::npos) << c.name;
      continue;
    }
    EXPECT_TRUE(reply.body() == c.body) << c.name << ": " << reply.body().size() << " bytes, not "
                                        << c.body.size();
    const auto length = c.method == "HEAD" && c.target == smallRar ? small.size() : c.body.size();
    EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(length)) << c.name;
    EXPECT_EQ(headerOf(reply, "Accept-Ranges"), "bytes") << c.name;
  }
  expectStillServing();
}

TEST_F(SiteHttp, ARangedReplyKeepsTheConnectionForTheNextRequest) {
  const auto content = randomBytes(200000, 22);
  put("Lista/Update/a.rar", content);
  const auto reply = raw(
      "GET /Lista/Update/a.rar HTTP/1.1\r\nHost: site\r\nRange: bytes=150000-\r\n\r\n"
      "GET /Lista/Update/a.rar HTTP/1.1\r\nHost: site\r\nRange: bytes=0-99\r\n\r\n"
      "GET /Lista/Update/a.rar HTTP/1.1\r\nHost: site\r\nConnection: close\r\n\r\n");
  const std::string expected =
      "Content-Range: bytes 150000-199999/200000\r\n" + std::string("\r\n") + content.substr(150000);
  const auto first = reply.bytes.find("HTTP/1.1 206 ");
  ASSERT_NE(first, std::string::npos) << reply.bytes.substr(0, 300);
  const auto second = reply.bytes.find("HTTP/1.1 206 ", first + 1);
  ASSERT_NE(second, std::string::npos);
  const auto third = reply.bytes.find("HTTP/1.1 200 ", second);
  ASSERT_NE(third, std::string::npos);
  EXPECT_TRUE(reply.bytes.substr(0, second).ends_with("\r\n\r\n" + content.substr(150000)));
  EXPECT_TRUE(reply.bytes.substr(0, third).ends_with("\r\n\r\n" + content.substr(0, 100)));
  EXPECT_TRUE(reply.bytes.ends_with("\r\n\r\n" + content));
  EXPECT_TRUE(reply.closed);
}

TEST_F(SiteHttp, ARangeHeaderSplitAcrossPacketsIsStillARange) {
  put("Lista/Update/a.rar", "0123456789");
  // The head arrives in two pieces, the field's name cut at each place.
  const std::string head = "GET /Lista/Update/a.rar HTTP/1.1\r\nHost: site\r\nRange: bytes=2-4\r\nConnection: close\r\n\r\n";
  const auto nameAt = head.find("Range:");
  for (std::size_t cut = nameAt; cut <= nameAt + 7; ++cut) {
    RawConnection connection(server().host(), server().port());
    ASSERT_TRUE(connection.sendAll(head.substr(0, cut)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(connection.sendAll(head.substr(cut)));
    std::string received;
    for (std::string piece; !(piece = connection.receiveSome(65536, std::chrono::seconds(10))).empty();) {
      received += piece;
    }
    EXPECT_EQ(received.rfind("HTTP/1.1 206 ", 0), 0u) << "cut at " << cut << ": " << received;
    EXPECT_TRUE(received.ends_with("\r\n\r\n234")) << "cut at " << cut << ": " << received;
  }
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

TEST_F(SiteHttp, KeptAliveRepliesAreNotHeldBackByADelayedAcknowledgement) {
  // A reply's head and body are written one after the other: with Nagle's
  // algorithm the body would wait for the client's acknowledgement of the
  // head, some 40 ms from a client that delays it (WinHTTP under Wine does).
  const auto content = randomBytes(50000, 23);
  put("Lista/Update/a.rar", content);
  RawConnection connection(server().host(), server().port());
  constexpr int kRequests = 20;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    int quickAck = 0;  // reset by the kernel after a while: set before each request
    ::setsockopt(connection.fd(), IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof quickAck);
    ASSERT_TRUE(connection.sendAll("GET /Lista/Update/a.rar HTTP/1.1\r\nHost: site\r\n\r\n"));
    std::string received;
    while (received.find("\r\n\r\n") == std::string::npos) {
      const auto piece = connection.receiveSome(65536, std::chrono::seconds(10));
      ASSERT_FALSE(piece.empty()) << "request " << i;
      received += piece;
    }
    const auto total = received.find("\r\n\r\n") + 4 + content.size();
    if (received.size() < total) {
      received += connection.receiveExactly(total - received.size(), std::chrono::seconds(10));
    }
    ASSERT_EQ(received.size(), total) << "request " << i;
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_LT(elapsed, std::chrono::milliseconds(15 * kRequests))  // some 40 ms each when held back
      << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms for " << kRequests
      << " requests";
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

TEST_F(SiteHttp, LogsTheRangeARequestAskedFor) {
  put("Lista/Update/a.rar", "0123456789");
  SiteServer::Options options;
  options.stderrFile = temp_.path() / "site.log";
  start(options);
  EXPECT_EQ(curlRequest(url("/Lista/Update/a.rar"), "GET", "", {"Range: bytes=2-4"}).status, 206);
  EXPECT_EQ(curlRequest(url("/Lista/Update/a.rar"), "GET", "", {"Range: bytes=50-"}).status, 416);
  EXPECT_EQ(curlRequest(url("/Lista/Update/a.rar"), "GET", "", {"Range: bytes=0-1, 3-4"}).status, 200);
  EXPECT_EQ(curlRequest(url("/Lista/Update/a.rar")).status, 200);
  ASSERT_EQ(server().stop(), 0);

  std::istringstream log(readFile(temp_.path() / "site.log"));
  std::vector<std::string> requests;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("launcher-site:", 0) != 0) requests.push_back(line);
  }
  ASSERT_EQ(requests.size(), 4u);
  // "GET TARGET STATUS BYTES[ RANGE]", in any order (see above).
  auto fields = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string field; in >> field;) out.push_back(field);
    return out;
  };
  std::vector<std::string> seen;
  for (const auto& line : requests) {
    auto f = fields(line);
    ASSERT_GE(f.size(), 4u) << line;
    EXPECT_EQ(f[0] + " " + f[1], "GET /Lista/Update/a.rar") << line;
    EXPECT_GT(std::stoul(f[3]), 0u) << line;
    seen.push_back(f[2] + (f.size() > 4 ? " " + f[4] : ""));
    EXPECT_LE(f.size(), 5u) << line;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"200", "200 bytes=0-1,%203-4", "206 bytes=2-4", "416 bytes=50-"}));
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
