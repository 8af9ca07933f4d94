// The names one update list entry stands for: its client file, its download
// file, the name shown while it arrives, and its address on the site.
#pragma once

#include <string>
#include <string_view>

namespace update {

// Appended to a client file's name for the file the inflater writes before it
// replaces the client file. No accepted entry names a file like it.
inline constexpr std::string_view kPartialFileSuffix = ".~partial";

// True when `name` ends in ".rar", letters compared without regard to case.
bool endsInRar(std::string_view name);

// The path field without its final ".rar" ("x.rar.dat.rar" gives "x.rar.dat");
// empty when the field does not end in ".rar", so that no client file can be
// the download file itself.
std::string clientFileName(std::string_view pathField);

// The downloaded update file: the path field itself, relative to the client folder.
std::string downloadFileName(std::string_view pathField);

// The client file's last component (after its last "\" or "/"), for the status line.
std::string displayName(std::string_view pathField);

// "Update/" + the path field with "\" sent as "/", each component in UTF-8 and
// percent-encoded except for the unreserved characters A-Z a-z 0-9 - . _ ~.
std::string updateUrlPath(std::string_view pathField);

}  // namespace update
