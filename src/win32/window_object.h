// The tie between a window and the object that handles its messages: the
// object passed at creation is kept in the window's user data, and every
// message then reaches its handle().
#pragma once

#include <windows.h>

namespace win32 {

class WindowObject {
 public:
  WindowObject() = default;
  WindowObject(const WindowObject&) = delete;
  WindowObject& operator=(const WindowObject&) = delete;

 protected:
  ~WindowObject() = default;

  // The class's window procedure; create the window with `this` as its creation parameter.
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* created = static_cast<WindowObject*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
      created->window_ = hwnd;
    }
    auto* self = reinterpret_cast<WindowObject*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self != nullptr ? self->handle(message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
  }

  // Registers a window class of this program (once per name) using windowProc.
  static void registerClass(const wchar_t* name, HICON icon = nullptr) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowObject::windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = icon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);  // fails harmlessly when the class exists already
  }

  // Creates the window tied to this object (the creation parameter must be
  // this base's address, which differs from a derived class's own when it
  // derives from more than one class).
  HWND createWindow(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, const RECT& bounds,
                    HWND parent) {
    return CreateWindowExW(exStyle, className, title, style, bounds.left, bounds.top, bounds.right - bounds.left,
                           bounds.bottom - bounds.top, parent, nullptr, GetModuleHandleW(nullptr),
                           static_cast<WindowObject*>(this));
  }

  // Paints the window: `paint(dc, area)` between BeginPaint and EndPaint.
  template <typename Paint>
  void paintWindow(Paint paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    paint(dc, ps.rcPaint);
    EndPaint(window_, &ps);
  }

  // Destroys the window without its messages reaching a half-destroyed object.
  void destroyWindow() {
    if (window_ != nullptr && IsWindow(window_)) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    window_ = nullptr;
  }

  virtual LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  HWND window_ = nullptr;
};

}  // namespace win32
