#include "win32/web_browser.h"

#include <exdisp.h>
#include <oleauto.h>

#include "win32/wide_text.h"

namespace win32 {

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

HMODULE atl() {
  static HMODULE module = LoadLibraryW(L"atl.dll");
  return module;
}

template <typename Fn>
Fn atlFunction(const char* name) {
  return atl() ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(atl(), name))) : nullptr;
}

// The web browser control's class, named by its CLSID so that no program
// identifier lookup is needed.
constexpr wchar_t kWebBrowserClsid[] = L"{8856F961-340A-11D0-A96B-00C04FD705A2}";

}  // namespace

WebBrowser::WebBrowser(HWND parent, RECT area) {
  const auto init = atlFunction<AtlAxWinInitFn>("AtlAxWinInit");
  if (init == nullptr || !init()) return;
  host_ = CreateWindowExW(0, L"AtlAxWin", kWebBrowserClsid, WS_CHILD | WS_VISIBLE, area.left, area.top,
                          area.right - area.left, area.bottom - area.top, parent, nullptr, GetModuleHandleW(nullptr),
                          nullptr);
}

void WebBrowser::navigate(const std::string& url) {
  const auto getControl = atlFunction<AtlAxGetControlFn>("AtlAxGetControl");
  if (host_ == nullptr || getControl == nullptr) return;
  IUnknown* unknown = nullptr;
  if (FAILED(getControl(host_, &unknown)) || unknown == nullptr) return;
  IWebBrowser2* browser = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) && browser) {
    BSTR address = SysAllocString(widen(url).c_str());
    VARIANT empty;
    VariantInit(&empty);
    browser->Navigate(address, &empty, &empty, &empty, &empty);
    SysFreeString(address);
    browser->Release();
  }
  unknown->Release();
}

}  // namespace win32
