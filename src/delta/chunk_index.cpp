#include "delta/chunk_index.h"

#include <charconv>
#include <cstdio>

#include "checksum/crc32.h"

namespace delta {
namespace {

constexpr std::string_view kVersionLine = "launcher-chunk-index 1";
constexpr std::string_view kCatalogueLine = "launcher-index-catalogue 1";

// The next line without its "\n"; nothing when the text ends without one or
// the line is longer than any line an index has.
std::optional<std::string_view> nextLine(std::string_view& text, std::size_t limit = kIndexLineLimit) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || end > limit) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

// Splits off the next field up to a space (or the line's end).
std::string_view field(std::string_view& line) {
  const std::size_t space = line.find(' ');
  const std::string_view f = line.substr(0, space);
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  return f;
}

// A decimal number in canonical form (no sign, no leading zero).
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> crcField(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  std::uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

ChunkIndexParse refused(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

std::uint64_t indexTextLimit(std::uint64_t size, const ChunkerParams& params) {
  // Every chunk but the last is at least the shortest.
  const std::uint64_t chunks = size / shortestChunk(params) + 1u;
  return (chunks + 4u) * (kIndexLineLimit + 1u);
}

std::string formatChunkIndex(const ChunkIndex& index) {
  std::string text;
  text.reserve(200 + index.chunks.size() * 100);
  text += kVersionLine;
  text += "\nchunker ";
  text += kChunkerAlgorithm;
  text += ' ' + chunkerParamsText(index.params);
  text += "\nfile " + std::to_string(index.size) + ' ' + checksum::crcHex(index.crc) + ' ' + checksum::hashHex(index.hash) + '\n';
  for (const IndexedChunk& chunk : index.chunks) {
    text += std::to_string(chunk.end) + ' ' + checksum::hashHex(chunk.hash) + ' ' + std::to_string(chunk.storedSize) +
            (chunk.codec == ChunkCodec::zstd ? " zstd\n" : " raw\n");
  }
  text += "end\n";
  return text;
}

ChunkIndexParse parseChunkIndex(std::string_view text, std::uint64_t largestSize) {
  ChunkIndex index;
  if (nextLine(text) != kVersionLine) return refused("not a chunk index of version 1");

  auto line = nextLine(text);
  if (!line || field(*line) != "chunker" || field(*line) != kChunkerAlgorithm) {
    return refused("an unknown chunking algorithm");
  }
  const auto params = parseChunkerParams(*line);
  if (!params) return refused("invalid chunker parameters");
  // Bounds the chunk count by the file's size: about one chunk for every
  // few kilobytes at most.
  if (params->minSize < kSmallestIndexedMinimum || params->maxSize > kLargestIndexedMaximum) {
    return refused("chunk sizes beyond those an index may declare");
  }
  index.params = *params;

  line = nextLine(text);
  if (!line || field(*line) != "file") return refused("no file line");
  const auto size = decimal(field(*line));
  const auto crc = crcField(field(*line));
  const auto hash = checksum::parseHashHex(field(*line));
  if (!size || !crc || !hash || !line->empty()) return refused("a malformed file line");
  if (*size > largestSize || *size > (std::uint64_t{1} << 48)) {
    return refused("a file size beyond " + std::to_string(largestSize));
  }
  index.size = *size;
  index.crc = *crc;
  index.hash = *hash;
  if (text.size() > indexTextLimit(index.size, index.params)) return refused("more text than the file's chunks need");

  std::uint64_t start = 0;
  while (true) {
    line = nextLine(text);
    if (!line) return refused("truncated: no end line");
    if (*line == "end") break;
    const auto end = decimal(field(*line));
    const auto chunkHash = checksum::parseHashHex(field(*line));
    const auto stored = decimal(field(*line));
    const std::string_view codec = field(*line);
    if (!end || !chunkHash || !stored || !line->empty() || (codec != "zstd" && codec != "raw")) {
      return refused("a malformed chunk line after offset " + std::to_string(start));
    }
    if (*end <= start || *end > index.size) return refused("chunk ends out of order or beyond the file");
    const std::uint64_t length = *end - start;
    if (length > index.params.maxSize || (*end < index.size && length < shortestChunk(index.params))) {
      return refused("a chunk outside the chunker's sizes at offset " + std::to_string(start));
    }
    // Compressed only where it gained something; raw exactly as long.
    const ChunkCodec kind = codec == "zstd" ? ChunkCodec::zstd : ChunkCodec::raw;
    if (kind == ChunkCodec::raw ? *stored != length : (*stored == 0 || *stored >= length)) {
      return refused("a stored size that does not fit the chunk at offset " + std::to_string(start));
    }
    index.chunks.push_back({*end, *chunkHash, *stored, kind});
    start = *end;
  }
  if (start != index.size) return refused("the chunks do not reach the file's end");
  if (!text.empty()) return refused("text after the end line");
  return {std::move(index), {}};
}

std::string formatIndexCatalogue(const std::vector<CatalogueEntry>& entries) {
  std::string text = std::string(kCatalogueLine) + '\n';
  for (const CatalogueEntry& e : entries) text += checksum::hashHex(e.index) + ' ' + e.path + '\n';
  return text;
}

std::optional<std::vector<CatalogueEntry>> parseIndexCatalogue(std::string_view text, std::size_t largestCount) {
  if (nextLine(text) != kCatalogueLine) return std::nullopt;
  std::vector<CatalogueEntry> entries;
  while (!text.empty()) {
    if (entries.size() == largestCount) return std::nullopt;
    auto line = nextLine(text, kCatalogueLineLimit);
    if (!line) return std::nullopt;
    const auto hash = checksum::parseHashHex(field(*line));
    if (!hash || line->empty()) return std::nullopt;
    entries.push_back({*hash, std::string(*line)});
  }
  return entries;
}

std::string storeName(const checksum::ContentHash& hash) {
  const std::string hex = checksum::hashHex(hash);
  return hex.substr(0, 2) + '/' + hex;
}

}  // namespace delta
