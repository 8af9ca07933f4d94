// The system's top-level windows as the game run sees them: listing them,
// reading their titles and owning programs, finding, retitling and sending
// them messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// A window's handle as a number; 0 is no window.
using WindowHandle = std::uintptr_t;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Calls `visit` for each top-level window in the system's order, synchronously,
  // until it returns false.
  virtual void forEachTopLevelWindow(const std::function<bool(WindowHandle)>& visit) = 0;
  virtual bool isVisible(WindowHandle window) = 0;
  virtual bool hasOwner(WindowHandle window) = 0;
  // The window's title (code page 1252); empty when it has none.
  virtual std::string title(WindowHandle window) = 0;
  // The full path of the program file of the process that owns the window;
  // empty when it cannot be found.
  virtual std::string modulePath(WindowHandle window) = 0;
  // The first top-level window with exactly this title, or of this class; 0 when none.
  virtual WindowHandle findByTitle(const std::string& title) = 0;
  virtual WindowHandle findByClass(const std::string& className) = 0;
  virtual void setTitle(WindowHandle window, const std::string& title) = 0;
  // Delivers a window message and waits until the window's thread has handled it.
  virtual void sendMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) = 0;
};

}  // namespace platform
