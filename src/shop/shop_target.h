// Opening the shop: the companion shop program beside the launcher, or the
// configured shop target, which comes from the network.
#pragma once

#include <string_view>

namespace shop {

inline constexpr char kShopProgram[] = "Vendrix.exe";

// True for an http:// or https:// address (the scheme in any letter case):
// the only shop targets handed to the shell. Anything else, a program path, a
// file: address, a share or another scheme, could start a program.
bool isWebAddress(std::string_view target);

}  // namespace shop
