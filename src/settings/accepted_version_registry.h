// The highest accepted manifest version and format of launcher.exe, kept as
// text values in the game's registry key beside its settings.
#pragma once

#include "platform/registry.h"
#include "trust/accepted_version.h"

namespace settings {

inline constexpr char kAcceptedVersionValue[] = "UpdateManifestVersion";
inline constexpr char kAcceptedFormatValue[] = "UpdateManifestFormat";

class RegistryAcceptedVersion : public trust::AcceptedVersionStore {
 public:
  explicit RegistryAcceptedVersion(platform::Registry& registry) : registry_(registry) {}
  std::uint64_t highest() override;
  void accept(std::uint64_t version) override;
  unsigned highestFormat() override;
  void acceptFormat(unsigned format) override;

 private:
  std::uint64_t read(const char* value);
  void write(const char* value, std::uint64_t number);
  platform::Registry& registry_;
};

}  // namespace settings
