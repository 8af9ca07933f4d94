// What the launcher holds of the game run: the hotkeys' toggles and atoms, the
// window the clicks go to, and what the last watch pass saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace game {

struct GameRunState {
  std::string AutoLeftState;
  std::string AutoRightState;
  std::string GameShownState;
  std::uint32_t HotkeyAtom1 = 0;
  std::uint32_t HotkeyAtom2 = 0;
  std::uint32_t HotkeyAtom3 = 0;
  platform::WindowHandle ClickTarget = 0;

  std::string FoundWindowTitle;
  std::string WatchResult;
  std::vector<std::string> ListJanelas;  // the titles of a watch pass
};

}  // namespace game
