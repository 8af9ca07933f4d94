#include "win32/ui_dispatcher.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"LauncherUiDispatcher";

void registerWindowClass(HINSTANCE instance, WNDPROC windowProc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  // A second dispatcher (in the tests) finds the class already there.
  RegisterClassExW(&wc);
}

}  // namespace

UiDispatcher::UiDispatcher()
    : uiThread_(GetCurrentThreadId()), runMessage_(RegisterWindowMessageW(L"LauncherUiDispatcherRun")) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  registerWindowClass(instance, &UiDispatcher::windowProc);
  if (runMessage_ != 0) {
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  }
  if (window_ == nullptr) {
    throw std::runtime_error("The user-interface dispatcher's window could not be created (error " +
                             std::to_string(GetLastError()) + ")");
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

UiDispatcher::~UiDispatcher() {
  shutdown();
  DestroyWindow(window_);
}

void UiDispatcher::post(std::function<void()> task) {
  if (GetCurrentThreadId() == uiThread_) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
    }
    runGuarded(task);
    return;
  }
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  tasks_.push_back(std::move(task));
  if (wakePending_) return;
  // One message stands for every task queued before it runs. When it cannot
  // be posted (the window is gone) the tasks stay queued and are dropped at
  // shutdown, as they would be then anyway.
  wakePending_ = PostMessageW(window_, runMessage_, 0, 0) != FALSE;
}

void UiDispatcher::shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
  }
  // The tasks' captures are released here, outside the lock.
}

void UiDispatcher::runQueued() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      wakePending_ = false;
      if (stopped_ || tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // A task that waits with a message loop of its own (a message box) lets
      // the tasks after it run inside that loop, still in the order posted.
      if (!tasks_.empty()) wakePending_ = PostMessageW(window_, runMessage_, 0, 0) != FALSE;
    }
    runGuarded(task);
  }
}

void UiDispatcher::runGuarded(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    // The poster has gone on and cannot hear of it, and an exception must not
    // unwind through the system's message dispatching: the task's error ends
    // the task alone. Tasks report what the user must see themselves.
  }
}

LRESULT CALLBACK UiDispatcher::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<UiDispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self != nullptr && message == self->runMessage_) {
    self->runQueued();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace win32
