// The highest accepted manifest version and format of launcher.exe, kept as
// text values in the game's registry key, or in a site's subkey of it.
#pragma once

#include <string>
#include <utility>

#include "platform/registry.h"
#include "trust/accepted_version.h"

namespace settings {

inline constexpr char kAcceptedVersionValue[] = "UpdateManifestVersion";
inline constexpr char kAcceptedFormatValue[] = "UpdateManifestFormat";

class RegistryAcceptedVersion : public trust::AcceptedVersionStore {
 public:
  // `keyPath`: the registry key the values are kept in; empty: the game's key.
  explicit RegistryAcceptedVersion(platform::Registry& registry, std::string keyPath = {})
      : registry_(registry), keyPath_(std::move(keyPath)) {}
  void keepIn(std::string keyPath) { keyPath_ = std::move(keyPath); }
  std::uint64_t highest() override;
  void accept(std::uint64_t version) override;
  unsigned highestFormat() override;
  void acceptFormat(unsigned format) override;

 private:
  std::uint64_t read(const char* value);
  void write(const char* value, std::uint64_t number);
  std::string keyPath() const;
  platform::Registry& registry_;
  std::string keyPath_;
};

}  // namespace settings
