// The key a client updated by launcher-tool trusts after following a key
// rotation, kept in a small file in the client folder beside the accepted
// manifest version.
#pragma once

#include <filesystem>

#include "trust/trusted_key_store.h"

namespace headless {

inline constexpr char kTrustedKeyFile[] = ".launcher-trusted-key";

class FolderTrustedKey : public trust::TrustedKeyStore {
 public:
  explicit FolderTrustedKey(const std::filesystem::path& clientFolder) : path_(clientFolder / kTrustedKeyFile) {}
  std::optional<trust::TrustedKey> kept() override;
  // Written beside, then renamed over the old file.
  void keep(const trust::TrustedKey& key) override;

 private:
  std::filesystem::path path_;
};

}  // namespace headless
