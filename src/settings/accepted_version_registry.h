// The highest accepted manifest version of launcher.exe, kept as a text value
// in the game's registry key beside its settings.
#pragma once

#include "platform/registry.h"
#include "update/accepted_version.h"

namespace settings {

inline constexpr char kAcceptedVersionValue[] = "UpdateManifestVersion";

class RegistryAcceptedVersion : public update::AcceptedVersionStore {
 public:
  explicit RegistryAcceptedVersion(platform::Registry& registry) : registry_(registry) {}
  std::uint64_t highest() override;
  void accept(std::uint64_t version) override;

 private:
  platform::Registry& registry_;
};

}  // namespace settings
