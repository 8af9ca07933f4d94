#include "platform/proxy_choice.h"

namespace platform {

ProxyChoice chooseProxy(const std::optional<InternetSettings>& user, bool automaticAvailable) {
  if (!user) return {};
  const bool automaticSettings = user->autoDetect || !user->autoConfigUrl.empty();
  if (automaticSettings && automaticAvailable) return {ProxyChoice::Kind::automatic, {}, {}};
  if (!user->proxy.empty()) return {ProxyChoice::Kind::named, user->proxy, user->bypass};
  return {};
}

}  // namespace platform
