// protect.dat as the launcher reads it: the memo's text (up to the first zero
// byte, lone CR and LF made CR LF), descrambled, and the site host before "|".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/scramble.h"
#include "launcher/site_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string memo = launcher::memoText(raw);

  // No zero byte survives, and every line break is a CR LF pair.
  if (memo.find('\0') != std::string::npos) __builtin_trap();
  for (std::size_t i = 0; i < memo.size(); ++i) {
    if (memo[i] == '\r' && (i + 1 == memo.size() || memo[i + 1] != '\n')) __builtin_trap();
    if (memo[i] == '\n' && (i == 0 || memo[i - 1] != '\r')) __builtin_trap();
  }
  // The text is already in memo form: reading it again changes nothing.
  if (launcher::memoText(memo) != memo) __builtin_trap();

  const std::string plain = launcher::descramble(memo);
  if (plain.size() != memo.size() || launcher::scramble(plain) != memo) __builtin_trap();

  const std::string host = launcher::siteHostOf(plain);
  if (host.find('|') != std::string::npos) __builtin_trap();
  if (std::string_view(plain).substr(0, host.size()) != host) __builtin_trap();
  return 0;
}
