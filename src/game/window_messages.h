// The window messages the launcher sends to the game's window.
#pragma once

#include <cstdint>

namespace game {

inline constexpr std::uint32_t kLeftButtonDown = 0x0201;   // WM_LBUTTONDOWN
inline constexpr std::uint32_t kLeftButtonUp = 0x0202;     // WM_LBUTTONUP
inline constexpr std::uint32_t kRightButtonDown = 0x0204;  // WM_RBUTTONDOWN
inline constexpr std::uint32_t kRightButtonUp = 0x0205;    // WM_RBUTTONUP
inline constexpr std::uint32_t kSysCommand = 0x0112;       // WM_SYSCOMMAND
inline constexpr std::uintptr_t kMaximize = 0xF030;        // SC_MAXIMIZE
inline constexpr std::uintptr_t kMinimize = 0xF020;        // SC_MINIMIZE

}  // namespace game
