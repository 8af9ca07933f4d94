#include "shop/shop_target.h"

#include "text/text.h"

namespace shop {

bool isWebAddress(std::string_view target) {
  const std::string upper = text::upperAscii(target.substr(0, 8));
  const std::string_view scheme(upper);
  const bool web = scheme.starts_with("HTTP://") || scheme.starts_with("HTTPS://");
  if (!web) return false;
  // A control character or a blank could end the address early in the shell's reading.
  for (const char c : target) {
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  return true;
}

}  // namespace shop
