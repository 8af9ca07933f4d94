// Transfer rates as curl's --limit-rate takes them: bytes a second, with an
// optional suffix K, M or G (1024 based, either case).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tool {

// Nothing for a text that is no such rate (or beyond 2^63 bytes a second).
std::optional<std::uint64_t> parseTransferRate(std::string_view text);

}  // namespace tool
