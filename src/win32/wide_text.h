// The product's code page 1252 texts at the boundary of the wide Win32 API:
// converted explicitly, so behaviour does not depend on the system's code page.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

std::wstring widen(std::string_view cp1252);
std::string narrow(std::wstring_view wide);

}  // namespace win32
