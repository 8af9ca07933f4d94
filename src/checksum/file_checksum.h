// The CRC-32 of a whole file, read in 32768-byte blocks.
#pragma once

#include <cstdint>
#include <filesystem>

namespace checksum {

inline constexpr std::size_t kChecksumBlockSize = 32768;

// `crc` receives the checksum (0 when the file cannot be opened), `ioResult`
// the system's code of the last open or read (0 for success), `byteCount` the
// bytes read; `byteCount` is left as it was when the open fails. A read error
// part-way ends the reading with the checksum of the bytes read so far. Nothing
// is raised for a missing or unreadable file; a failure to close the file is
// raised as platform::FileError.
void FileChecksum(const std::filesystem::path& name, std::uint32_t& crc, std::int64_t& byteCount,
                  std::uint16_t& ioResult);

}  // namespace checksum
