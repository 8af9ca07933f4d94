// What `launcher-tool installer` refuses before it writes anything: a name
// that cannot be the install folder's, the shortcuts' and the uninstall
// entry's, and a site that is not a host with an optional port.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// Why `name` (UTF-8) cannot name the game's folder; empty when it can.
std::string installerNameProblem(std::string_view name);

// Why `site` is not HOST or HOST:PORT (a DNS name or IPv4 address, a port from
// 1 to 65535); empty when it is.
std::string siteAddressProblem(std::string_view site);

}  // namespace tool
