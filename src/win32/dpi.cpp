#include "win32/dpi.h"

namespace win32 {

namespace {

template <typename Fn>
Fn user32Function(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

unsigned systemDpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  static const auto forSystem = user32Function<GetDpiForSystemFn>("GetDpiForSystem");
  if (forSystem != nullptr) return forSystem();
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : ui::kDesignDpi;
}

unsigned windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto forWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
  const unsigned dpi = forWindow != nullptr ? forWindow(window) : 0;
  return dpi != 0 ? dpi : systemDpi();
}

unsigned primaryMonitorDpi() {
  // MDT_EFFECTIVE_DPI: the scaling the user chose for the monitor.
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto forMonitor = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    FARPROC found = shcore != nullptr ? GetProcAddress(shcore, "GetDpiForMonitor") : nullptr;
    return reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(found));
  }();
  UINT x = 0, y = 0;
  if (forMonitor != nullptr &&
      SUCCEEDED(forMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), 0, &x, &y)) && x != 0) {
    return x;
  }
  return systemDpi();
}

int smallIconSize(unsigned dpi) {
  using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
  static const auto forDpi = user32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
  const int size = forDpi != nullptr ? forDpi(SM_CXSMICON, dpi) : 0;
  return size > 0 ? size : ui::smallIconSize(dpi);
}

RECT scaled(const ui::DpiScale& scale, const RECT& design) {
  const int left = scale.px(design.left), top = scale.px(design.top);
  return RECT{left, top, left + scale.px(design.right - design.left), top + scale.px(design.bottom - design.top)};
}

HFONT scaledFont(const ui::DpiScale& scale, const wchar_t* face, int designHeight, int weight, BYTE charset,
                 bool italic, bool underline) {
  return CreateFontW(-scale.px(designHeight), 0, 0, 0, weight, italic, underline, FALSE, charset, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

}  // namespace win32
