// Whether a site answers, through WinINet (kept apart from WinHTTP, whose
// header clashes with WinINet's).
#pragma once

#include <string>

namespace win32 {

// InternetCheckConnectionA with FLAG_ICC_FORCE_CONNECTION: a connection to the
// URL's host and port is made and closed. The system decides the time-out.
bool siteAnswers(const std::string& url);

}  // namespace win32
