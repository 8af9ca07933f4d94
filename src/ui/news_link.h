// Where a link of the news page leads: its target resolved against the page's
// address, as one ASCII text that nothing in it can end early.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// `href` (as written in the page, UTF-8) resolved against `base`: absolute
// targets of any scheme are kept as they are, "//host/..." takes the base's
// scheme, "/path" its host, other relative ones its folder. Blanks and bytes
// outside ASCII are percent-encoded, tabs and line ends inside dropped.
std::string resolveNewsLink(std::string_view base, std::string_view href);

}  // namespace ui
