// Where a client keeps the highest signed-manifest version it has accepted,
// so that a site cannot hand it an older publish again.
#pragma once

#include <cstdint>

namespace update {

class AcceptedVersionStore {
 public:
  virtual ~AcceptedVersionStore() = default;
  // 0 when none was accepted yet (or what was kept cannot be read).
  virtual std::uint64_t highest() = 0;
  // Keeps `version` when it is higher than what is kept; throws
  // std::runtime_error when it cannot be kept.
  virtual void accept(std::uint64_t version) = 0;
};

}  // namespace update
