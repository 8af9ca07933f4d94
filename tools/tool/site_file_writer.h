// Writing the launcher's site file protect.dat: the scrambled text HOST + "|".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Why `host` (code page 1252) cannot go into a site file; empty when it can.
// Besides an empty host, "|" and control characters, this refuses what the
// launcher's reading would change: characters whose scrambled form is a zero
// byte, CR or LF.
std::vector<std::string> siteHostProblems(std::string_view host);

// The bytes of protect.dat for `host`.
std::string siteFileContent(std::string_view host);

}  // namespace tool
