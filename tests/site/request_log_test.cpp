// The server's log lines.
#include "request_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

TEST(SiteRequestLog, OneReadableLinePerRequest) {
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::uint64_t bytes;
    std::string line;
    std::string range = {};
  };
  const Case cases[] = {
      {"GET", "/Lista/Lista.rar", 200, 1234, "GET /Lista/Lista.rar 200 1234"},
      {"POST", "/launcher/launcher.php", 500, 99, "POST /launcher/launcher.php 500 99"},
      {"", "", 414, 80, "- - 414 80"},  // a request too malformed to name itself
      {"GET", "/a b\r\n\x1B[31m", 404, 0, "GET /a%20b%0D%0A%1B[31m 404 0"},  // no terminal tricks
      {"GET", "/a\xE7\xC3\xA7", 200, 1, "GET /a%E7%C3%A7 200 1"},
      // The Range header, when the request had one.
      {"GET", "/Lista/Update/a.rar", 206, 300, "GET /Lista/Update/a.rar 206 300 bytes=100-199", "bytes=100-199"},
      {"GET", "/Lista/Update/a.rar", 416, 170, "GET /Lista/Update/a.rar 416 170 bytes=900-", "bytes=900-"},
      {"GET", "/Lista/Update/a.rar", 200, 50, "GET /Lista/Update/a.rar 200 50 bytes=0-1,%203-4", "bytes=0-1, 3-4"},
      {"GET", "/a", 200, 5, "GET /a 200 5 x%0D%0Ay", "x\r\ny"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site::formatRequestLine(c.method, c.target, c.status, c.bytes, c.range), c.line);
  }
}

TEST(SiteRequestLog, WritesWholeLines) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(file);
  site::RequestLog log(file.get());
  log.request("GET", "/launcher/meio.php", 200, 10);
  log.note("launcher/config.txt is missing");
  std::rewind(file.get());
  std::string content(200, '\0');
  content.resize(std::fread(content.data(), 1, content.size(), file.get()));
  EXPECT_EQ(content,
            "GET /launcher/meio.php 200 10\n"
            "launcher-site: launcher/config.txt is missing\n");
}

}  // namespace
