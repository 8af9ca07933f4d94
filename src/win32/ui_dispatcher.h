// The one way from other threads to the user-interface thread: tasks queued
// under a lock and run by a message-only window of that thread.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/sync.h"
#include "platform/ui_thread.h"

namespace win32 {

class UiDispatcher : public platform::UiThread {
 public:
  // Made on the user-interface thread, whose message loop then runs the tasks.
  UiDispatcher();
  // On the user-interface thread; tasks still queued are dropped.
  ~UiDispatcher() override;
  UiDispatcher(const UiDispatcher&) = delete;
  UiDispatcher& operator=(const UiDispatcher&) = delete;

  // Any thread. On the user-interface thread the task runs at once; from
  // another it is queued, in order, and the window is woken. After shutdown()
  // tasks are dropped without running.
  void post(std::function<void()> task) override;

  // On the user-interface thread once its event loop has ended, before what
  // the tasks refer to goes away: drops queued tasks and every later one.
  void shutdown();

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void runQueued();
  static void runGuarded(const std::function<void()>& task);

  DWORD uiThread_;
  UINT runMessage_;
  HWND window_ = nullptr;
  platform::Mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakePending_ = false;  // a run message is on its way
  bool stopped_ = false;
};

}  // namespace win32
