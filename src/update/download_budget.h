// One download budget shared by every transfer of an update: a cap in bytes a
// second that can change while they run, and a pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "platform/sync.h"
#include "update/rate_schedule.h"

namespace update {

class DownloadBudget {
 public:
  // 0: no cap. Waiting transfers take the new cap at once.
  void setRate(std::uint64_t bytesPerSecond);
  std::uint64_t rate() const;
  // Holds every transfer before its next bytes until resume().
  void pause();
  void resume();
  bool paused() const;
  // The most bytes one take() should ask for.
  std::size_t pieceBytes() const;
  // Waits until `bytes` may pass; false when `stop` was requested first.
  bool take(std::size_t bytes, std::stop_token stop);

 private:
  mutable platform::Mutex mutex_;
  platform::Condition changed_;
  RateSchedule schedule_;
};

}  // namespace update
