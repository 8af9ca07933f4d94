// Which client file names the update list and the launcher can carry, and how
// the list writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/client_scan.h"

namespace tool {

// The largest size a list line carries: the launcher reads it as a signed
// 32-bit integer.
inline constexpr std::uint64_t kLargestListedSize = 2147483647;

// Why the list cannot carry the file at `relative` (UTF-8 as on disk, "/"
// between folders); one text per problem, none when it can.
std::vector<std::string> nameProblems(std::string_view relative);

// The path field of a list line for the file at `relative`: code page 1252,
// "\" between folders, ".rar" appended. Empty when not convertible.
std::optional<std::string> listPathOf(std::string_view relative);

struct NameRefusal {
  std::string relative;
  std::string reason;
};

// Every refusal for a set of client files: each name alone, sizes the list
// cannot carry, and names that Windows would take for one another (they
// differ in letter case only). Empty when all can be published.
std::vector<NameRefusal> refusedNames(const std::vector<ClientFile>& files);

}  // namespace tool
