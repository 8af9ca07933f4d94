// Compressing one client file into one zlib stream, streamed block by block,
// with the CRC-32 and the SHA-256 of the content computed on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "checksum/content_hash.h"
#include "tool/file_output.h"

namespace tool {

struct CompressedFile {
  std::uint64_t bytesIn = 0;   // content read (the size the list carries)
  std::uint64_t bytesOut = 0;  // zlib stream written
  std::uint32_t crc = 0;       // CRC-32 of the content
  checksum::ContentHash hash{};  // SHA-256 of the content (the signed manifest's)
};

// Reads `source` and writes a zlib stream (RFC 1950, window bits 15) at
// `level` (0 to 9) to `target`, then closes it with its writing to the disk
// started (syncFile() waits for it). Memory stays the same whatever the
// file's size. `onBlock` receives the size of each block read.
// Raises ToolError.
CompressedFile compressFile(const std::filesystem::path& source, OutputFile& target, int level,
                            const std::function<void(std::uint64_t)>& onBlock = {});

}  // namespace tool
