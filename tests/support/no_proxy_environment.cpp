// Linked into the test programs whose HTTP goes to servers on loopback:
// libcurl follows the proxy variables, so a proxy named in the environment the
// tests run in would carry their requests away. They are cleared before main;
// a test that wants a proxy sets its own.
#include <cstdlib>
#include <initializer_list>

namespace {

[[maybe_unused]] const bool kCleared = [] {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
  return true;
}();

}  // namespace
