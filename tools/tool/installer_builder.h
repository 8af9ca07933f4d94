// Writing the players' installer: checking the request, laying what it packs
// (protect.dat, the record of client files, a signed copy of the launcher) in
// a work folder, and running makensis on the script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tool/code_signing.h"
#include "tool/installer_script.h"

namespace tool {

struct InstallerRequest {
  std::filesystem::path output;
  std::string name;
  std::string site;                     // HOST or HOST:PORT
  std::filesystem::path launcher;
  std::filesystem::path client;         // empty: a web installer
  std::string publisher;                // empty: the name
  std::filesystem::path icon;
  std::optional<CodeSigning> signing;
  std::string gameRegistryKey;
};

// Refuses a request that cannot make an installer (ToolError, listing why)
// before anything is written.
void checkInstallerRequest(const InstallerRequest& request);

// Lays the packed files in `work` and returns the plan of the script.
InstallerPlan planInstaller(const InstallerRequest& request, const std::filesystem::path& work);

// Writes the installer at request.output; nothing is left there on failure.
void writeInstaller(const InstallerRequest& request);

}  // namespace tool
