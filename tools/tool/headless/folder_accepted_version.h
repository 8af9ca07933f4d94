// The highest accepted manifest version of a client updated by launcher-tool,
// kept in a small file in the client folder (the tool keeps no registry).
#pragma once

#include <filesystem>

#include "update/accepted_version.h"

namespace headless {

inline constexpr char kAcceptedVersionFile[] = ".launcher-manifest-version";

class FolderAcceptedVersion : public update::AcceptedVersionStore {
 public:
  explicit FolderAcceptedVersion(const std::filesystem::path& clientFolder)
      : path_(clientFolder / kAcceptedVersionFile) {}
  std::uint64_t highest() override;
  // Written beside, then renamed over the old file.
  void accept(std::uint64_t version) override;

 private:
  std::filesystem::path path_;
};

}  // namespace headless
