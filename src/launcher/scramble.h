// The keyless byte transform that keeps the site file, the configuration reply
// and the stored game password out of plain sight: +100 per byte to scramble,
// -100 to descramble, modulo 256. Lengths are preserved.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

std::string scramble(std::string_view plain);
std::string descramble(std::string_view scrambled);

}  // namespace launcher
