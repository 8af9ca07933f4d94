// Global atoms and the global hotkeys of the main window.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  virtual std::uint16_t addAtom(const std::string& name) = 0;
  virtual void deleteAtom(std::uint16_t atom) = 0;
  // Registers `virtualKey` with `modifiers` for the main window under `id`;
  // false when another program holds the key.
  virtual bool registerHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) = 0;
  virtual void unregisterHotkey(std::uint32_t id) = 0;
};

}  // namespace platform
