// The room an update needs on the client folder's disk, and what the player is
// told when the disk has less.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace update {

// The most a download file of a client file of `listedSize` bytes holds: the
// largest zlib stream deflate makes of that many bytes. A size below 0 counts as 0.
std::uint64_t downloadFileBound(std::int64_t listedSize);

// What the queued files need on disk at most: each its download file and its
// inflated file. Saturates instead of wrapping round.
std::uint64_t requiredBytes(const std::vector<std::int64_t>& listedSizes);

// The bytes free to this user on the volume holding `folder`; nothing when the
// system cannot tell.
std::optional<std::uint64_t> availableBytes(const std::filesystem::path& folder);

// "Espaço insuficiente em disco: são necessários 12.50 MB e há 3.00 MB livres."
std::string diskSpaceShortMessage(std::uint64_t needed, std::uint64_t available, char decimalSeparator);

}  // namespace update
