// The launcher's choice of the build a signed site offers: only a newer one.
#include "launcher/tflauncher.h"
#include "update/pe_file_version.h"

bool Tflauncher::offeredBuildIsNewer(const std::filesystem::path& own, const std::filesystem::path* fetched) const {
  const auto ownVersion = update::readFileVersion(own);
  if (fetched) return update::isNewerBuild(update::readFileVersion(*fetched), ownVersion);
  // A manifest of an older tool records no version: the build is fetched, and judged by its own.
  return !manifest_->launcherVersion || update::isNewerBuild(manifest_->launcherVersion, ownVersion);
}
