// The configuration POST of the libcurl adapter against a loopback server.
#include <gtest/gtest.h>

#include "native/curl_http_client.h"
#include "native/recording_server.h"
#include "platform/limited_sink.h"

namespace {

using testing_support::RecordingServer;

// The reply's text, as the launcher takes it.
std::string post(native::CurlHttpClient& http, const std::string& url, const platform::FormFields& fields,
                 std::size_t limit = 64 * 1024) {
  platform::LimitedText reply(limit, url);
  http.postForm(url, fields, reply);
  return reply.text();
}

TEST(CurlHttpClient, PostsTheFormAsTheConfigurationRequestWants) {
  RecordingServer server;
  server.routes().Post("/launcher/launcher.php", [&server](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    res.set_content(std::string("\xC5\xE0\x00\xC6", 4), "text/html");
  });
  native::CurlHttpClient http;
  const std::string body = post(http, server.url("/launcher/launcher.php"), {{"acao", "config uração"}, {"b", "&="}});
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
  EXPECT_EQ(post(http, server.url("/old"), {{"a", "1"}}), "session=abc");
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
      post(http, c.url, {});
      FAIL() << "expected an error";
    } catch (const platform::HttpError& e) {
      EXPECT_NE(std::string(e.what()).find(c.textPart), std::string::npos) << e.what();
    }
  }
}

}  // namespace
