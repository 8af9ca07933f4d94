// The NSIS script of the players' installer: the template kept with the tool
// (installer/installer.nsi.in) behind the defines of one game and, for an
// offline installer, the client files it lays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct PackedFile {
  std::string windowsRelative;    // UTF-8, "\" between folders
  std::filesystem::path source;
};

struct InstallerPlan {
  std::string name;               // UTF-8, checked by installerNameProblem
  std::string publisher;
  std::string version;            // the uninstall entry's DisplayVersion
  std::string gameRegistryKey;    // under HKCU, removed when the player asks
  std::filesystem::path outFile;
  std::filesystem::path launcher;
  std::filesystem::path siteFile;
  std::filesystem::path icon;     // empty: NSIS's own
  std::filesystem::path record;   // launcher-files.txt to lay; empty without client files
  std::vector<PackedFile> clientFiles;
  std::uint64_t installedBytes = 0;
  std::string signCommand;        // run on Setup.exe and the uninstaller; empty: unsigned
};

// `text` inside an NSIS string: "$", "${" and "\"" escaped.
std::string nsisEscaped(std::string_view text);

// `text` as an NSIS string in double quotes: "$", "${" and "\"" escaped.
std::string nsisQuoted(std::string_view text);

// The whole script, UTF-8 without the byte-order mark.
std::string installerScript(const InstallerPlan& plan);

}  // namespace tool
