#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "native/curl_http_client.h"

namespace {

// An HTTP server on a free loopback port, in this process, whose handlers can
// record the requests they answer.
class RecordingServer {
 public:
  struct Seen {
    std::string method, path, version, body;
    httplib::Headers headers;
  };

  RecordingServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~RecordingServer() {
    server_.stop();
    thread_.join();
  }

  httplib::Server& routes() { return server_; }
  // Handlers call this before they answer, so the record exists before the reply is sent.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.method, req.path, req.version, req.body, req.headers});
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST(CurlHttpClient, PostsTheFormAsTheConfigurationRequestWants) {
  RecordingServer server;
  server.routes().Post("/launcher/launcher.php", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content(std::string("\xC5\xE0\x00\xC6", 4), "text/html");
  });
  native::CurlHttpClient http;
  const std::string body = http.postForm(server.url("/launcher/launcher.php"), {{"acao", "config uração"}, {"b", "&="}});
  EXPECT_EQ(body, std::string("\xC5\xE0\x00\xC6", 4)) << "the whole body, zero bytes included";

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].version, "HTTP/1.0");
  EXPECT_EQ(seen[0].body, "acao=config%20ura%E7%E3o&b=%26%3D");
  EXPECT_EQ(seen[0].headers.count("Accept"), 0u);
  ASSERT_EQ(seen[0].headers.count("Content-Type"), 1u);
  EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
}

TEST(CurlHttpClient, FollowsRedirectsAndKeepsTheirCookies) {
  RecordingServer server;
  server.routes().Post("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_redirect("/new", 302);
  });
  server.routes().Post("/new", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  native::CurlHttpClient http;
  EXPECT_EQ(http.postForm(server.url("/old"), {{"a", "1"}}), "session=abc");
}

TEST(CurlHttpClient, FailuresRaiseWithTheirText) {
  RecordingServer server;
  server.routes().Post("/boom", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  native::CurlHttpClient http;
  struct Case {
    std::string url;
    std::string textPart;
  } cases[] = {
      {server.url("/boom"), "500"},
      {server.url("/missing"), "404"},
      {"http://127.0.0.1:1/launcher/launcher.php", "127.0.0.1"},  // nothing listens on port 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      http.postForm(c.url, {});
      FAIL() << "expected an error";
    } catch (const platform::HttpError& e) {
      EXPECT_NE(std::string(e.what()).find(c.textPart), std::string::npos) << e.what();
    }
  }
}

}  // namespace
