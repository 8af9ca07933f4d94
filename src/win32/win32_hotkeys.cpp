#include "win32/win32_hotkeys.h"

#include "win32/wide_text.h"

namespace win32 {

std::uint16_t Win32Hotkeys::addAtom(const std::string& name) { return GlobalAddAtomW(widen(name).c_str()); }

void Win32Hotkeys::deleteAtom(std::uint16_t atom) { GlobalDeleteAtom(atom); }

bool Win32Hotkeys::registerHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) {
  // A key held down is one press: without MOD_NOREPEAT the keyboard's
  // auto-repeat would deliver it again every few dozen milliseconds, and a
  // toggle such as F7's would switch on and off again while the key is down.
  return RegisterHotKey(window_, static_cast<int>(id), modifiers | MOD_NOREPEAT, virtualKey) != FALSE;
}

void Win32Hotkeys::unregisterHotkey(std::uint32_t id) { UnregisterHotKey(window_, static_cast<int>(id)); }

}  // namespace win32
