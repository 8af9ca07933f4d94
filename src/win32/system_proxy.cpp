#include "win32/system_proxy.h"

#include <optional>
#include <string>

namespace win32 {

namespace {

// Takes a string WinHTTP allocated with GlobalAlloc.
std::wstring taken(wchar_t* text) {
  std::wstring copy = text != nullptr ? std::wstring(text) : std::wstring();
  if (text != nullptr) GlobalFree(text);
  return copy;
}

std::optional<platform::InternetSettings> userSettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  platform::InternetSettings settings;
  settings.autoDetect = config.fAutoDetect != FALSE;
  settings.autoConfigUrl = taken(config.lpszAutoConfigUrl);
  settings.proxy = taken(config.lpszProxy);
  settings.bypass = taken(config.lpszProxyBypass);
  return settings;
}

// Systems before Windows 8.1 refuse the access type. (Wine takes it and then
// connects directly, so there a proxy set by hand must be named to WinHTTP.)
bool automaticProxyAvailable() {
  HINTERNET probe = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
  if (probe == nullptr) return false;
  WinHttpCloseHandle(probe);
  return true;
}

}  // namespace

platform::ProxyChoice systemProxy() { return platform::chooseProxy(userSettings(), automaticProxyAvailable()); }

HINTERNET openSession(const wchar_t* userAgent, const platform::ProxyChoice& proxy) {
  switch (proxy.kind) {
    case platform::ProxyChoice::Kind::automatic:
      return WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
    case platform::ProxyChoice::Kind::named:
      return WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.proxy.c_str(),
                         proxy.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : proxy.bypass.c_str(), 0);
    case platform::ProxyChoice::Kind::direct:
      break;
  }
  // Never WINHTTP_ACCESS_TYPE_DEFAULT_PROXY: Wine reads http_proxy from the
  // environment for it.
  return WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

}  // namespace win32
