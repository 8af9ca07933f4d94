// Which files of the site folder a request may reach: the relative path must be
// plain (no "..", no backslash, ...), and the file it resolves to, symbolic
// links followed, must still lie inside the site folder and be a regular file.
#pragma once

#include <filesystem>
#include <string_view>

namespace site {

enum class Lookup {
  Found,     // a regular file inside the site folder
  NotFound,  // absent, a folder, unreadable, or resolving outside the site folder
  Refused,   // the path itself is malformed or hostile
};

struct SiteFile {
  Lookup lookup = Lookup::NotFound;
  std::filesystem::path path;  // the resolved file when found
};

// A relative path of the site in UTF-8 ("Lista/Update/data/a.bin.rar"): not
// empty, not absolute, segments separated by "/" that are neither empty, "."
// nor "..", and no backslash (never a separator here) or NUL byte.
bool isPlainRelativePath(std::string_view relative);

// Resolves `relative` below `siteRoot`.
SiteFile lookUpSiteFile(const std::filesystem::path& siteRoot, std::string_view relative);

}  // namespace site
