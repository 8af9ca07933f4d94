// The application's title before the configuration names the game: the
// program file's name up to its first dot, every letter after the first in
// lower case ("LAUNCHER.EXE" gives "Launcher").
#pragma once

#include <string>
#include <string_view>

namespace launcher {

inline std::string defaultApplicationTitle(std::string_view programFileName) {
  std::string title(programFileName.substr(0, programFileName.find('.')));
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  }
  return title;
}

}  // namespace launcher
