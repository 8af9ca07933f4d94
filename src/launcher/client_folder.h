// Which folder is the game client's: the one the launcher was started in, as
// ever, unless it holds no site file and the program's own folder does. A
// pinned taskbar icon, a search result or a shortcut without "Start in"
// starts the program in some other folder.
#pragma once

#include <filesystem>

namespace launcher {

// `current` when it holds the site file, or when `programFolder` does not
// either (the missing file is then reported for `current`, as before).
std::filesystem::path clientFolderFor(const std::filesystem::path& current,
                                      const std::filesystem::path& programFolder);

}  // namespace launcher
