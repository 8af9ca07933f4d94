#include "game/launch.h"

#include "update/client_path_rule.h"

namespace game {

bool startableGameExe(std::string_view gameExe) { return !update::clientFileRefusal(gameExe).has_value(); }

std::string readTitle(std::string_view title) { return std::string(title.substr(0, kTitleLimit)); }

std::string_view moduleFileName(std::string_view modulePath) {
  const std::size_t cut = modulePath.find_last_of("\\:");
  return cut == std::string_view::npos ? modulePath : modulePath.substr(cut + 1);
}

bool isGameModule(std::string_view modulePath, std::string_view gameExe) {
  return moduleFileName(modulePath.substr(0, kModulePathLimit)) == gameExe;
}

}  // namespace game
