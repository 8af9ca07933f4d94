// The game watch's decision: whether the game's window is still listed, and
// what the close mode makes of its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace game {

struct WatchDecision {
  // "" (no title examined), "N" (none matched) or "S" (one matched).
  std::string matchFlag;
  // "" (no decision: the game counts as running), "M" (bring the launcher back)
  // or "F" (end the launcher).
  std::string result;
};

// A title matches when the whole of it, upper-cased (a to z only), occurs
// within the upper-cased `gameWindowName`, not the reverse. `closeMode` is
// compared exactly: only "M" and "F" decide anything.
WatchDecision decideWatch(const std::vector<std::string>& titles, std::string_view gameWindowName,
                          std::string_view closeMode);

// The farewell balloon's text for close mode "F".
std::string farewellText(std::string_view siteHost);

}  // namespace game
