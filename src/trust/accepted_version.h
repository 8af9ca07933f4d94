// Where a client keeps the highest signed-manifest version it has accepted,
// so that a site cannot hand it an older publish again, and the highest
// manifest format, so that a site that served format 2 once cannot hand it
// format 1 (which signs less) again.
#pragma once

#include <cstdint>

namespace trust {

class AcceptedVersionStore {
 public:
  virtual ~AcceptedVersionStore() = default;
  // 0 when none was accepted yet (or what was kept cannot be read).
  virtual std::uint64_t highest() = 0;
  // Keeps `version` when it is higher than what is kept; throws
  // std::runtime_error when it cannot be kept.
  virtual void accept(std::uint64_t version) = 0;
  // 1 when no higher format was accepted yet (or what was kept cannot be read).
  virtual unsigned highestFormat() = 0;
  // Keeps `format` when it is higher than what is kept; throws
  // std::runtime_error when it cannot be kept.
  virtual void acceptFormat(unsigned format) = 0;
};

}  // namespace trust
