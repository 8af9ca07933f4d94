#include "game/watch.h"

#include "text/text.h"

namespace game {

WatchDecision decideWatch(const std::vector<std::string>& titles, std::string_view gameWindowName,
                          std::string_view closeMode) {
  WatchDecision d;
  const std::string name = text::upperAscii(gameWindowName);
  for (const std::string& title : titles) {
    d.matchFlag = "N";
    if (name.find(text::upperAscii(title)) != std::string::npos) {
      d.matchFlag = "S";
      break;
    }
  }
  if (d.matchFlag != "N") return d;
  if (closeMode == "M") d.result = "M";
  if (closeMode == "F") d.result = "F";
  return d;
}

std::string farewellText(std::string_view siteHost) {
  return "Jogo encerrado e Launcher Finalizado!\rAcesse: " + std::string(siteHost);
}

}  // namespace game
