// The proxy of the system's Internet settings, and WinHTTP sessions that take it.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "platform/proxy_choice.h"

namespace win32 {

// The current user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser)
// and whether this system's WinHTTP finds proxies itself
// (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, Windows 8.1 on), put together by
// platform::chooseProxy. Read once per launcher run.
platform::ProxyChoice systemProxy();

// WinHttpOpen taking `proxy`; null on failure, GetLastError set.
HINTERNET openSession(const wchar_t* userAgent, const platform::ProxyChoice& proxy);

}  // namespace win32
