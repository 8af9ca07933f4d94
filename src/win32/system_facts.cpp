/*
 * Builds the support log's system facts from two texts: Windows' version, read through ntdll's
 * RtlGetVersion looked up at run time, and a description of the proxy taken. systemFacts pairs
 * them in that order.
 */
#include "win32/system_facts.h"

#include <windows.h>

#include <string>

#include "win32/wide_text.h"

namespace win32 {

namespace {

std::string windowsVersion() {
  // GetVersionEx answers what the manifest declares; ntdll's RtlGetVersion does not.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto rtlGetVersion =
      ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  // A missing export or a nonzero status gives this fixed text rather than a version of zeros.
  if (!rtlGetVersion || rtlGetVersion(&info) != 0) return "Windows (version unknown)";
  // Major 10, minor 0 and build 19045, for example, give "Windows 10.0.19045".
  return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

std::string proxyText(const platform::ProxyChoice& proxy) {
  switch (proxy.kind) {
    case platform::ProxyChoice::Kind::direct: return "direct";
    case platform::ProxyChoice::Kind::automatic: return "automatic (the system's detection or script)";
    case platform::ProxyChoice::Kind::named:
      // The bypass list is added only when one is set; both texts are narrowed to code page 1252.
      return "proxy " + narrow(proxy.proxy) + (proxy.bypass.empty() ? "" : " except " + narrow(proxy.bypass));
  }
  // Reached only for a kind outside the three cases above.
  return "unknown";
}

}  // namespace

launcher::events::SystemFacts systemFacts(const platform::ProxyChoice& proxy) {
  return {windowsVersion(), proxyText(proxy)};
}

}  // namespace win32
