// A published file's chunk index: how the file is cut (the chunker's
// parameters), what the whole file is (size, CRC-32, SHA-256) and, in order,
// each chunk's end, SHA-256 and how the store keeps it. The text form:
//
//   launcher-chunk-index 1
//   chunker gear-fastcdc min=16384 avg=65536 max=262144 norm=2 seed=6c61756e63686572
//   file <size> <CRC-32, 8 upper-case hex digits> <SHA-256, 64 lower-case hex digits>
//   <end offset> <SHA-256 of the chunk's bytes> <stored size> zstd|raw     (one line per chunk)
//   end
//
// Lines end with "\n". The reader trusts nothing: every number is bounded by
// the file's size and the chunker's parameters, so a hostile index can neither
// claim more than the file nor make a reader loop or allocate without end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/content_hash.h"
#include "delta/chunker.h"

namespace delta {

enum class ChunkCodec { raw, zstd };

struct IndexedChunk {
  std::uint64_t end = 0;         // offset just past the chunk in the file
  checksum::ContentHash hash{};  // of the chunk's uncompressed bytes: its name in the store
  std::uint64_t storedSize = 0;
  ChunkCodec codec = ChunkCodec::raw;
  friend bool operator==(const IndexedChunk&, const IndexedChunk&) = default;
};

struct ChunkIndex {
  ChunkerParams params;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  checksum::ContentHash hash{};
  std::vector<IndexedChunk> chunks;
  friend bool operator==(const ChunkIndex&, const ChunkIndex&) = default;
};

inline constexpr std::size_t kIndexLineLimit = 256;

// The chunk sizes an index may declare, those the publisher cuts with (an
// average of 16 KiB to 1 MiB, the smallest a quarter of it, the largest four
// times). Smaller chunks would cost a request and a cache file each for a few
// bytes, and index text several times the file's size; larger ones, bodies
// held whole in memory.
inline constexpr std::uint32_t kSmallestIndexedMinimum = 4096;
inline constexpr std::uint32_t kLargestIndexedMaximum = 4u << 20;

// The largest index text a file of `size` bytes cut with `params` can have;
// a reader stops fetching beyond it. With parameters an index may declare,
// a few percent of the file.
std::uint64_t indexTextLimit(std::uint64_t size, const ChunkerParams& params);

std::string formatChunkIndex(const ChunkIndex& index);

struct ChunkIndexParse {
  std::optional<ChunkIndex> index;
  std::string error;  // why the text is not an index, when it is not
};

// Reads an index; `largestSize` bounds the file size it may claim (the size
// the list names, or the largest the reader accepts).
ChunkIndexParse parseChunkIndex(std::string_view text, std::uint64_t largestSize);

// The index catalogue: which index describes each listed file, by the index's
// SHA-256 and the file's path exactly as the list names it.
//   launcher-index-catalogue 1
//   <SHA-256 of the index> <path>        (one line per file, sorted by path)
inline constexpr std::size_t kCatalogueLineLimit = 65 + 1024;
struct CatalogueEntry {
  checksum::ContentHash index{};
  std::string path;
  friend bool operator==(const CatalogueEntry&, const CatalogueEntry&) = default;
};
std::string formatIndexCatalogue(const std::vector<CatalogueEntry>& entries);
// Nothing for a text that is not a catalogue of at most `largestCount` lines.
std::optional<std::vector<CatalogueEntry>> parseIndexCatalogue(std::string_view text, std::size_t largestCount);

// The store's name of a chunk or an index: "ab/abcdef..." (the first two hex
// digits as a folder, so that no folder grows too large).
std::string storeName(const checksum::ContentHash& hash);

}  // namespace delta
