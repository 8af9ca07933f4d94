#include "win32/web_browser.h"

#include <exdisp.h>
#include <oleauto.h>

#include "win32/dpi.h"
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

// The HTML document engine the control renders pages with.
constexpr CLSID kHtmlDocument = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

bool htmlEngineAvailable() {
  IUnknown* document = nullptr;
  if (FAILED(CoCreateInstance(kHtmlDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&document)))) {
    return false;
  }
  document->Release();
  return true;
}

}  // namespace

WebBrowser::WebBrowser(HWND parent, RECT area, const ui::DpiScale& scale, NativeNews native) : area_(area) {
  const RECT r = scaled(scale, area);
  const auto init = atlFunction<AtlAxWinInitFn>("AtlAxWinInit");
  if (htmlEngineAvailable() && init != nullptr && init()) {
    host_ = CreateWindowExW(0, L"AtlAxWin", kWebBrowserClsid, WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  if (host_ == nullptr) {
    // Without an engine (Wine without its HTML engine, say) the control would
    // show a blank white box: the page is fetched and drawn as text instead.
    view_ = std::make_unique<NewsView>(parent, area, scale, std::move(native.background),
                                       std::move(native.openAddress));
    fetch_ = std::make_unique<ui::NewsFetch>(native.http, native.uiThread);
  }
}

WebBrowser::~WebBrowser() { fetch_.reset(); }

void WebBrowser::setScale(const ui::DpiScale& scale) {
  if (view_ != nullptr) view_->setScale(scale);
  if (host_ != nullptr) {
    // The browser control scales its page itself.
    const RECT r = scaled(scale, area_);
    SetWindowPos(host_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void WebBrowser::navigate(const std::string& url) {
  if (view_ != nullptr) {
    fetch_->start(url, [view = view_.get()](ui::NewsDocument page) { view->show(std::move(page)); });
    return;
  }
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
