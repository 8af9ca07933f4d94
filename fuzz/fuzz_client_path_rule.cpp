// The client path rule: whatever it accepts stays a file inside the client
// folder, whichever of "\" and "/" separates its folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/client_path_rule.h"
#include "update/entry_names.h"

namespace {

// Traps unless `name` is a plain relative path: no ":", no empty, "." or ".."
// component, no control byte.
void checkPlain(std::string_view name) {
  if (name.empty() || name.find(':') != std::string_view::npos) __builtin_trap();
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("\\/", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    if (part.empty() || part == "." || part == "..") __builtin_trap();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view field(reinterpret_cast<const char*>(data), size);

  if (!update::clientPathRefusal(field)) {
    checkPlain(field);
    if (!update::endsInRar(field)) __builtin_trap();
    const std::string client = update::clientFileName(field);
    checkPlain(client);
    if (update::clientFileRefusal(client)) __builtin_trap();
    if (client.ends_with(update::kPartialFileSuffix)) __builtin_trap();
    (void)update::displayName(field);
    const std::string url = update::updateUrlPath(field);
    if (url.find("/../") != std::string::npos || url.ends_with("/..")) __builtin_trap();
  }
  if (!update::clientFileRefusal(field)) checkPlain(field);
  return 0;
}
