// The highest accepted manifest version and format of a client updated by
// launcher-tool, each kept in a small file in the client folder (the tool
// keeps no registry).
#pragma once

#include <filesystem>

#include "trust/accepted_version.h"

namespace headless {

inline constexpr char kAcceptedVersionFile[] = ".launcher-manifest-version";
inline constexpr char kAcceptedFormatFile[] = ".launcher-manifest-format";

class FolderAcceptedVersion : public trust::AcceptedVersionStore {
 public:
  explicit FolderAcceptedVersion(const std::filesystem::path& clientFolder)
      : path_(clientFolder / kAcceptedVersionFile), formatPath_(clientFolder / kAcceptedFormatFile) {}
  std::uint64_t highest() override;
  // Written beside, then renamed over the old file.
  void accept(std::uint64_t version) override;
  unsigned highestFormat() override;
  void acceptFormat(unsigned format) override;

 private:
  std::filesystem::path path_, formatPath_;
};

}  // namespace headless
