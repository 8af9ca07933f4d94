// The record of the client files the launcher placed from the site's list,
// kept in the client folder for the uninstaller, which removes the files it
// names and nothing else. The list is deleted once read, so this record is the
// only account of them. UTF-16LE with a BOM and CRLF line ends (what NSIS's
// FileReadUTF16LE reads), one client-relative path a line, "\" between folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace update {

inline constexpr char kInstalledFilesName[] = "launcher-files.txt";

// The client names the record holds (code page 1252, "\" between folders);
// lines that break the client path rule are skipped; a missing file gives none;
// throws platform::FileError when it cannot be read.
std::vector<std::string> readInstalledFiles(const std::filesystem::path& file);

// Writes the record anew through a partial file renamed over it (never
// half-written); names that break the rule are left out, and names equal but
// for ASCII case are kept once; throws platform::FileError.
void writeInstalledFiles(const std::filesystem::path& file, const std::vector<std::string>& names);

// The record with `names` added (read, merged, written), for the launcher;
// throws platform::FileError as the two above do.
void addInstalledFiles(const std::filesystem::path& file, const std::vector<std::string>& names);

}  // namespace update
