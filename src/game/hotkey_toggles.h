// The three hotkeys' toggles: what a press of F7, F8 or F11 does to its state
// text ("0" or "1") and to its click timer or the game window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace game {

// F7: a press either stops the left clicks or looks the game window up again
// and starts them (also when no window is found).
struct AutoLeftPress {
  std::string state;
  bool timerOn = false;
  bool lookUpTarget = false;
};
AutoLeftPress autoLeftPress(std::string_view state);

// F8, after the game window was looked up (`windowFound`). The timer pairs
// with the state the other way round from F7's: "1" turns it on. Nothing in
// `timer` leaves it as it is.
struct AutoRightPress {
  std::string state;
  std::optional<bool> timer;
};
AutoRightPress autoRightPress(std::string_view state, bool windowFound);

// F11: "1" maximises next, "0" minimises next. `command` is the system command
// to send, when one is sent.
struct MinimizerPress {
  std::string state;
  std::optional<std::uintptr_t> command;
};
MinimizerPress minimizerPress(std::string_view state, bool windowFound);

}  // namespace game
