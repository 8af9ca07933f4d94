/*
 * Reads the file at `path` block by block and feeds each block into one ContentHasher, returning
 * the digest of its whole content.
 */
#include "update/file_digest.h"

#include "platform/file_text.h"

namespace update {

ContentDigest fileDigest(const std::filesystem::path& path) {
  ContentHasher hasher;
  platform::readFileBlocks(path, [&hasher](std::string_view block) { hasher.update(block); });
  return hasher.finish();
}

}  // namespace update
