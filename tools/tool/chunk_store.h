// The content-addressed chunk store of a site: each client file cut into
// content-defined chunks, each chunk kept once under Chunks/ab/<sha256>
// (zstd-compressed, or raw where that gains nothing), and the file's index
// under Index/ab/<sha256 of the index>.idx, with its packed form beside it
// (<sha256 of the index>.packed). All are immutable: a name always
// holds the same bytes, so a file present is never written again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "delta/chunk_index.h"

namespace tool {

struct ChunkStoreFolders {
  std::filesystem::path chunks;     // Lista/Chunks
  std::filesystem::path indices;    // Lista/Index
  std::filesystem::path temporary;  // outside Lista/, on the same file system
};

// Empties the temporary folder of what a run that was stopped left there;
// only while the site folder's lock is held.
void clearStoreTemporaries(const ChunkStoreFolders& store);

struct ChunkedFile {
  checksum::ContentHash indexHash{};  // names the index in the store
  delta::ChunkIndex index;
  std::uint64_t chunksWritten = 0;  // new to the store
  std::uint64_t bytesWritten = 0;   // stored bytes of those, indices included
};

// The index's path in the store.
std::filesystem::path indexPath(const ChunkStoreFolders& store, const checksum::ContentHash& indexHash);

// The packed form's path, beside the index.
std::filesystem::path packedIndexPath(const ChunkStoreFolders& store, const checksum::ContentHash& indexHash);

// Writes the packed form of an index the store holds, when it lacks it (an
// index a publish before packed forms wrote). False when the index cannot be
// read: its file is then cut again. Raises ToolError when it cannot write.
bool ensurePackedIndex(const ChunkStoreFolders& store, const checksum::ContentHash& indexHash);

// Reads `source` once, cuts it with `params`, writes every chunk the store
// lacks (zstd at `zstdLevel`) and then the index and its packed form, each to
// a temporary file renamed into place after it reached the disk. Safe to run for several files
// at once on one store. Raises ToolError.
ChunkedFile storeChunks(const std::filesystem::path& source, const ChunkStoreFolders& store, int zstdLevel,
                        const delta::ChunkerParams& params = {});

}  // namespace tool
