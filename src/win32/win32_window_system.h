// The system's top-level windows through the window manager's calls; a
// window's program file is read with the least access that serves.
#pragma once

#include "platform/window_system.h"

namespace win32 {

class Win32WindowSystem : public platform::WindowSystem {
 public:
  void forEachTopLevelWindow(const std::function<bool(platform::WindowHandle)>& visit) override;
  bool isVisible(platform::WindowHandle window) override;
  bool hasOwner(platform::WindowHandle window) override;
  std::string title(platform::WindowHandle window) override;
  std::string modulePath(platform::WindowHandle window) override;
  platform::WindowHandle findByTitle(const std::string& title) override;
  platform::WindowHandle findByClass(const std::string& className) override;
  void setTitle(platform::WindowHandle window, const std::string& title) override;
  void sendMessage(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
};

}  // namespace win32
