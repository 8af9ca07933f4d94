// The hash and size of a file's content, read in blocks.
#pragma once

#include <filesystem>

#include "checksum/content_hash.h"

namespace checksum {

// Throws platform::FileError when the file cannot be opened or read.
ContentDigest fileDigest(const std::filesystem::path& path);

}  // namespace checksum
