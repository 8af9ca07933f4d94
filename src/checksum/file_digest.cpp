#include "checksum/file_digest.h"

#include "platform/file_text.h"

namespace checksum {

ContentDigest fileDigest(const std::filesystem::path& path) {
  ContentHasher hasher;
  platform::readFileBlocks(path, [&hasher](std::string_view block) { hasher.update(block); });
  return hasher.finish();
}

}  // namespace checksum
