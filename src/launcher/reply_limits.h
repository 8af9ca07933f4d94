// The most the launcher takes of the site's configuration reply and list.
#pragma once

#include <cstddef>

namespace launcher {

// The configuration record is a few hundred bytes.
inline constexpr std::size_t kConfigReplyLimit = 64 * 1024;
// Far above a list of many thousands of entries.
inline constexpr std::size_t kUpdateListLimit = 64 * 1024 * 1024;

}  // namespace launcher
