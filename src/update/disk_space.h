// The room an update needs on the client folder's disk, and what the player is
// told when the disk has less.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The most a download file of a client file of `listedSize` bytes holds: the
// largest zlib stream deflate makes of that many bytes. A size below 0 counts as 0.
std::uint64_t downloadFileBound(std::int64_t listedSize);

// The most bytes a download of a client file of `listedSize` bytes may bring:
// its bound and a little slack for another deflater's framing. A body beyond
// it is no stream of the listed file.
std::uint64_t downloadCap(std::int64_t listedSize);

// The most one file's turn adds to the disk while both copies exist: its
// download (or its chunks, never more) and its new copy.
std::uint64_t stepBytes(std::int64_t listedSize);

// A queued file as the update changes the disk: the listed size of its new
// copy and the bytes of the file it replaces (0 for a new file).
struct QueuedFile {
  std::int64_t listedSize = 0;
  std::uint64_t replacedSize = 0;
};

// The free space replacing the files one at a time, in order, needs: the
// most, over the turns, of what the files before have grown (or given back)
// plus that turn's step. Saturates instead of wrapping round.
std::uint64_t requiredBytes(const std::vector<QueuedFile>& files);

// The queued entries from `from` on (path fields and their listed sizes) as
// they change the disk: each replaces the client file in `clientFolder` as
// it is now, or, when queued twice, its own earlier new copy. `sizeKnown`
// gives a client file's size already found (by the checks just made), so
// that it is not looked up again; nothing when it must be.
using KnownFileSize = std::function<std::optional<std::uint64_t>(std::string_view clientName)>;
std::vector<QueuedFile> queuedFiles(const std::filesystem::path& clientFolder,
                                    const std::vector<std::string>& pathFields,
                                    const std::vector<std::int64_t>& listedSizes, std::size_t from = 0,
                                    const KnownFileSize& sizeKnown = {});

// The bytes free to this user on the volume holding `folder`; nothing when the
// system cannot tell.
std::optional<std::uint64_t> availableBytes(const std::filesystem::path& folder);

// "Espaço insuficiente em disco: são necessários 12.50 MB e há 3.00 MB livres."
std::string diskSpaceShortMessage(std::uint64_t needed, std::uint64_t available, char decimalSeparator);

}  // namespace update
