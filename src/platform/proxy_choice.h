// Which proxy the launcher's requests take, decided from the user's Internet
// settings and from what the system's HTTP service can do itself.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's Internet settings, as Windows keeps them per user.
struct InternetSettings {
  bool autoDetect = false;      // "Automatically detect settings"
  std::wstring autoConfigUrl;   // "Use automatic configuration script"
  std::wstring proxy;           // "Use a proxy server": "host:port", or "http=host:port;https=..."
  std::wstring bypass;          // its exceptions, ";" between them; "<local>" for names without a dot
};

struct ProxyChoice {
  enum class Kind {
    direct,     // no proxy
    automatic,  // the system's HTTP service finds the proxy itself (Windows 8.1 on)
    named,      // `proxy`, except for the hosts `bypass` names
  } kind = Kind::direct;
  std::wstring proxy;
  std::wstring bypass;

  bool operator==(const ProxyChoice&) const = default;
};

// A proxy named by hand (and nothing automatic) is taken as named, the same on
// every system. Automatic settings (detection, a configuration script) are
// left to the system where it can follow them (`automaticAvailable`); where it
// cannot, the proxy named by hand beside them, if any, is taken, else none.
// No settings at all, or none that can be read: direct.
ProxyChoice chooseProxy(const std::optional<InternetSettings>& user, bool automaticAvailable);

}  // namespace platform
