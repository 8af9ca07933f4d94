#include "platform/proxy_choice.h"

#include <gtest/gtest.h>

namespace {

using platform::InternetSettings;
using platform::ProxyChoice;
using Kind = platform::ProxyChoice::Kind;

TEST(ProxyChoice, FollowsTheUsersSettingsAndWhatTheSystemCanDo) {
  const InternetSettings byHand{false, L"", L"proxy.lan:3128", L"<local>;*.intra"};
  const InternetSettings detect{true, L"", L"", L""};
  const InternetSettings script{false, L"http://wpad.lan/proxy.pac", L"", L""};
  const InternetSettings detectAndByHand{true, L"", L"proxy.lan:3128", L"<local>"};
  const ProxyChoice direct{};
  const ProxyChoice automatic{Kind::automatic, L"", L""};
  struct Case {
    const char* name;
    std::optional<InternetSettings> user;
    bool automaticAvailable;
    ProxyChoice expected;
  } cases[] = {
      {"nothing set", InternetSettings{}, true, direct},
      {"nothing set, older system", InternetSettings{}, false, direct},
      {"settings that cannot be read", std::nullopt, true, direct},
      {"a proxy by hand", byHand, true, {Kind::named, L"proxy.lan:3128", L"<local>;*.intra"}},
      {"a proxy by hand, older system", byHand, false, {Kind::named, L"proxy.lan:3128", L"<local>;*.intra"}},
      {"detection", detect, true, automatic},
      {"detection, older system", detect, false, direct},
      {"a configuration script", script, true, automatic},
      {"a configuration script, older system", script, false, direct},
      {"detection beside a proxy by hand", detectAndByHand, true, automatic},
      {"detection beside a proxy by hand, older system", detectAndByHand, false,
       {Kind::named, L"proxy.lan:3128", L"<local>"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(platform::chooseProxy(k.user, k.automaticAvailable), k.expected);
  }
}

}  // namespace
