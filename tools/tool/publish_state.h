// What the last publish wrote for each client file, kept at the site folder's
// root so that an unchanged file is not compressed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "checksum/content_hash.h"

namespace tool {

// Beside Lista/, never inside it, so the site never serves it.
inline constexpr char kPublishStateName[] = ".launcher-publish-state";

struct PublishedFile {
  std::uint64_t size = 0;        // of the client file when it was compressed
  std::int64_t mtimeNs = 0;      // its modification time then
  std::uint32_t crc = 0;         // CRC-32 of its content
  int level = 0;                 // compression level used
  std::uint64_t packedSize = 0;  // size of the .rar written
  // SHA-256 of its content, for the signed manifest; none in a state
  // written before hashes were kept (such a file is compressed again).
  std::optional<checksum::ContentHash> hash;
};

// Keyed by the client file's relative path (UTF-8, "/" between folders).
using PublishState = std::map<std::string, PublishedFile>;

std::string formatPublishState(const PublishState& state);

// Empty optional when the text is not a state this tool wrote (either
// format: the current one, or the first, which kept no hashes).
std::optional<PublishState> parsePublishState(std::string_view text);

}  // namespace tool
