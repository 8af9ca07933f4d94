// The site file: its text as the launcher's hidden memo holds it, and the site
// host it names.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The text ends at its first zero byte, and every lone CR or lone LF becomes CR LF.
std::string memoText(std::string_view raw);

// The site host: the descrambled text before its first "|" (empty without one).
std::string siteHostOf(std::string_view plain);

}  // namespace launcher
