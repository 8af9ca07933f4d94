#include "launcher/scramble.h"

#include <cstdint>

namespace launcher {

namespace {
std::string shifted(std::string_view in, std::uint8_t delta) {
  std::string out(in.size(), '\0');
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i] = static_cast<char>(static_cast<std::uint8_t>(static_cast<std::uint8_t>(in[i]) + delta));
  }
  return out;
}
}  // namespace

std::string scramble(std::string_view plain) { return shifted(plain, 100); }
std::string descramble(std::string_view scrambled) { return shifted(scrambled, 156); }

}  // namespace launcher
