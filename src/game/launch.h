// What Play relies on: which game executable the client folder may start, a
// window's title as the enumeration reads it, and whose module a window is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace game {

// A title is read into 260 characters, the last of them the terminating zero.
inline constexpr std::size_t kTitleLimit = 259;
// A module path is read into 1024 bytes, the last of them the terminating zero.
inline constexpr std::size_t kModulePathLimit = 1023;

// The game executable is started only when it names a file inside the client
// folder: not absolute, no drive, no "..", nothing Windows would open as
// something else. Any other GameExe counts as missing.
bool startableGameExe(std::string_view gameExe);

// The title as the enumeration keeps it: cut to kTitleLimit bytes.
std::string readTitle(std::string_view title);

// Everything after the last "\" or ":" of a module path.
std::string_view moduleFileName(std::string_view modulePath);

// Whether a window whose module path is `modulePath` belongs to the game: the
// path's file name equals the whole of `gameExe`, case-sensitively.
bool isGameModule(std::string_view modulePath, std::string_view gameExe);

}  // namespace game
