#include "win32/site_reachability.h"

#include <windows.h>
#include <wininet.h>

namespace win32 {

bool siteAnswers(const std::string& url) {
  // The address is a host name, a port and a path, plain ASCII in practice,
  // which the ANSI function reads alike in every code page.
  return InternetCheckConnectionA(url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

}  // namespace win32
