#include "game/hotkey_toggles.h"

#include "game/window_messages.h"

namespace game {

AutoLeftPress autoLeftPress(std::string_view state) {
  if (state == "1") return {"0", false, false};
  return {"1", true, true};
}

AutoRightPress autoRightPress(std::string_view state, bool windowFound) {
  if (state == "1") return {"0", true};
  if (!windowFound) return {std::string(state), std::nullopt};
  if (state == "0") return {"1", false};
  return {std::string(state), std::nullopt};
}

MinimizerPress minimizerPress(std::string_view state, bool windowFound) {
  if (state == "1") {
    if (windowFound) return {"0", kMaximize};
    return {"0", std::nullopt};
  }
  if (windowFound && state == "0") return {"1", kMinimize};
  return {std::string(state), std::nullopt};
}

}  // namespace game
