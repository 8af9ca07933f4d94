// WinHttpClient and the proxy of the user's Internet settings, under Wine: a
// LoopbackServer stands in for the proxy (answering itself) and another for
// the site; the settings are written where the Internet options keep them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "win32/winhttp_client.h"

namespace {

using testing_support::httpReply;
using testing_support::LoopbackServer;
using testing_support::Reply;
using testing_support::SeenRequest;

// Key under HKEY_CURRENT_USER where settingsBlob's bytes are kept as a binary value; ProxySettings
// writes it and its destructor deletes it.
constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

// The binary settings of a proxy set by hand: version, counter, flags (direct
// and proxy), the proxy, its exceptions, no configuration script, and room
// for detection's state.
std::vector<BYTE> settingsBlob(const std::string& proxy, const std::string& bypass) {
  std::vector<BYTE> blob;
  // Appends v low byte first, so 0x46 goes in as 46 00 00 00.
  const auto dword = [&blob](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  // A string goes in as its byte count, written as a dword, followed by its bytes with no
  // terminator: "<local>" becomes 7 and then seven bytes.
  const auto text = [&](const std::string& s) {
    dword(static_cast<std::uint32_t>(s.size()));
    blob.insert(blob.end(), s.begin(), s.end());
  };
  dword(0x46);
  dword(1);
  dword(0x3);
  text(proxy);
  text(bypass);
  text("");
  blob.resize(blob.size() + 32, 0);
  return blob;
}

// The user's Internet settings naming a proxy for as long as it lives.
class ProxySettings {
 public:
  // A failed write is recorded as a test failure, but the object is still made and the case runs
  // on.
  ProxySettings(const std::string& proxy, const std::string& bypass) {
    const std::vector<BYTE> blob = settingsBlob(proxy, bypass);
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kConnections, kSettingsValue, REG_BINARY, blob.data(),
                              static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }
  // Deleting the value here means each case starts only from settings it wrote itself; the result
  // of the delete is not checked.
  ~ProxySettings() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnections, kSettingsValue); }
  // Copies are deleted so only one object ever deletes the value it wrote.
  ProxySettings(const ProxySettings&) = delete;
  ProxySettings& operator=(const ProxySettings&) = delete;
};

// Serves as both the response sink and the transfer events of a get; it keeps only the body bytes,
// appended in order to text, and ignores every other callback.
class Body : public platform::ResponseSink, public platform::TransferEvents {
 public:
  void start(std::int64_t) override {}
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
  std::string text;
};

Reply answer(std::string bytes) { return Reply{std::move(bytes), false, {}}; }

// Request lines of everything the server has recorded so far; the first test relies on this list
// growing across its cases.
std::vector<std::string> lines(LoopbackServer& server) {
  std::vector<std::string> out;
  for (const SeenRequest& r : server.requests()) out.push_back(r.requestLine);
  return out;
}

// Both servers answer every request with 200, so the body tells which one was reached, and the
// proxy's request lines show what went through it.
TEST(WinHttpProxy, RequestsTakeTheProxyOfTheUsersSettingsExceptWhereItsExceptionsSayNot) {
  LoopbackServer site([](const SeenRequest&) { return answer(httpReply(200, "from the site")); });
  LoopbackServer proxy([](const SeenRequest&) { return answer(httpReply(200, "from the proxy")); });
  const std::string proxyName = "127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* name;
    std::optional<std::string> bypass;  // none: no proxy set
    std::string url;
    std::string body;
    std::vector<std::string> proxied;
  } cases[] = {
      {"a name only the proxy knows", "<local>", "http://game.example:8080/Lista/Lista.rar", "from the proxy",
       {"GET http://game.example:8080/Lista/Lista.rar HTTP/1.1"}},
      {"an address its exceptions name", "127.0.0.1;<local>", site.url("/Lista/Lista.rar"), "from the site", {}},
      {"no proxy set", std::nullopt, site.url("/Lista/Lista.rar"), "from the site", {}},
  };
  // Number of proxy requests seen before the current case, so each case checks only the lines it
  // added: after the first case it is 1, and the later cases expect nothing beyond it.
  std::size_t proxiedBefore = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Left empty in the no-proxy case; because it is declared inside the loop, its value is
    // deleted before the next case writes its own.
    std::optional<ProxySettings> settings;
    if (k.bypass) settings.emplace(proxyName, *k.bypass);
    // Made after the settings are written, since it reads them only at construction.
    win32::WinHttpClient client;  // reads the settings when it is made
    Body body;
    client.get(k.url, body, body);
    EXPECT_EQ(body.text, k.body);
    const std::vector<std::string> seen = lines(proxy);
    // Through the proxy the request line carries the absolute URL, which is what the first case
    // expects.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<std::ptrdiff_t>(proxiedBefore), seen.end()),
              k.proxied);
    proxiedBefore = seen.size();
  }
}

// checkConnection through the proxy sends a HEAD for the site's root; 502, 503 and 504 from the
// proxy count as no answer, and every other status here, 404 and 407 included, counts as an
// answer.
TEST(WinHttpProxy, ThroughAProxyTheSiteTestIsAHeadThatNoGatewayErrorAnswers) {
  // Captured by reference so each case changes the proxy's reply without restarting the server.
  int status = 200;
  LoopbackServer proxy([&status](const SeenRequest&) { return answer(httpReply(status, "")); });
  ProxySettings settings("127.0.0.1:" + std::to_string(proxy.port()), "<local>");
  // One client for all cases, made while the settings exist.
  win32::WinHttpClient client;
  struct Case {
    int status;
    bool answers;
  } cases[] = {{200, true}, {404, true}, {407, true}, {502, false}, {503, false}, {504, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    status = k.status;
    EXPECT_EQ(client.checkConnection("http://game.example:8080"), k.answers);
    // The bare host URL gains the path "/" in the request line sent to the proxy.
    EXPECT_EQ(lines(proxy).back(), "HEAD http://game.example:8080/ HTTP/1.1");
  }
}

}  // namespace
