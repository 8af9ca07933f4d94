// Where a client keeps the launcher builds that were started in a hand-over
// and never came up, by their SHA-256, so that a site offering one again
// cannot make every start try it (and leave the client out of date).
#pragma once

#include "checksum/content_hash.h"

namespace trust {

class RejectedBuildStore {
 public:
  virtual ~RejectedBuildStore() = default;
  virtual bool rejected(const checksum::ContentHash& build) = 0;
  // Keeps `build` among the rejected ones (the oldest are forgotten past a
  // few); throws std::runtime_error when it cannot be kept.
  virtual void reject(const checksum::ContentHash& build) = 0;
};

}  // namespace trust
