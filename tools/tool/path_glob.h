// Glob patterns over paths relative to the client folder ("/" between
// folders), as `publish --exclude` takes them.
#pragma once

#include <string_view>

namespace tool {

// Whole-text match. "*" is any run of characters but "/", "?" one character
// but "/", "**" any run including "/" ("**/" also matches no folder at all),
// "[abc]", "[a-z]", "[!a]" a class of one character. Letters A to Z match
// without regard to case, as Windows names do.
bool globMatches(std::string_view pattern, std::string_view text);

// Whether `pattern` leaves out the file or folder at `relativePath`.
// A pattern without "/" is matched against the last name only, so "*.log"
// leaves out log files in every folder. A pattern with "/" is matched against
// the whole relative path ("/" at its start anchors nothing more). A pattern
// ending in "/" leaves out folders only. Leaving out a folder leaves out
// everything in it.
bool globExcludes(std::string_view pattern, std::string_view relativePath, bool isFolder);

}  // namespace tool
