// The rule that keeps every file an update list entry names inside the client
// folder, on Windows and elsewhere alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update {

// Why the entry with this path field (code page 1252, folders separated by "\"
// or "/") must not be fetched, or nothing when its client file and its download
// file both stay inside the client folder. Refused: "..", absolute, drive,
// UNC and stream paths (any ":"), device names as any component (also with an
// extension), components that are empty or end in a dot or a blank, control
// bytes and < > " | ? *, a field that does not end in ".rar" or is only ".rar",
// a client file named like the inflater's temporary file, and the record of
// placed files (update/installed_files.h) in the client folder's root.
std::optional<std::string> clientPathRefusal(std::string_view pathField);

// The same rule for a client file named directly (no ".rar" download file):
// why `name` would not stay a file inside the client folder, or nothing.
std::optional<std::string> clientFileRefusal(std::string_view name);

}  // namespace update
