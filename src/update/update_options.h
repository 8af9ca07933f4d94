// How an update run goes about its work; a front-end sets these before the
// chain starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "update/disk_space.h"
#include "update/fetch_ahead.h"

namespace update {

struct UpdateOptions {
  // How many update files are fetched at once, ahead of their turn.
  std::size_t parallelTransfers = kDefaultParallelTransfers;
  // The pauses between the tries of a transfer that failed for a passing reason.
  RetryPolicy transferRetries;
  // Whether files the site has chunk indices for are updated by their
  // changed chunks only (whole otherwise, and always when false).
  bool deltaUpdates = true;
  // Bytes a second every transfer of the update shares, 0 for no cap; none:
  // the game's own setting (LimiteDownload) decides, and saving the options changes it.
  std::optional<std::uint64_t> downloadLimit;
  // The bytes free on the client folder's volume; nothing when the system
  // cannot tell (the update then goes ahead).
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeDiskSpace = availableBytes;
};

}  // namespace update
