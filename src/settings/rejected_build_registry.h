// The rejected launcher builds, kept as one text value of hexadecimal hashes
// in the game's registry key beside the other trust state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "trust/rejected_build_store.h"

namespace settings {

inline constexpr char kRejectedBuildsValue[] = "UpdateRejectedBuilds";
// Builds kept; a site would have to fail this many hand-overs in a row to
// get the oldest tried again.
inline constexpr std::size_t kRejectedBuildsKept = 8;

class RegistryRejectedBuilds : public trust::RejectedBuildStore {
 public:
  explicit RegistryRejectedBuilds(platform::Registry& registry) : registry_(registry) {}
  bool rejected(const checksum::ContentHash& build) override;
  void reject(const checksum::ContentHash& build) override;

 private:
  std::vector<checksum::ContentHash> kept();  // oldest first; what cannot be read is left out
  platform::Registry& registry_;
};

}  // namespace settings
