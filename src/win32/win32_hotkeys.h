// Global atoms and the main window's global hotkeys.
#pragma once

#include <windows.h>

#include "platform/hotkeys.h"

namespace win32 {

class Win32Hotkeys : public platform::Hotkeys {
 public:
  explicit Win32Hotkeys(HWND window) : window_(window) {}
  std::uint16_t addAtom(const std::string& name) override;
  void deleteAtom(std::uint16_t atom) override;
  bool registerHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) override;
  void unregisterHotkey(std::uint32_t id) override;

 private:
  HWND window_;
};

}  // namespace win32
