#include "tool/publish_state.h"

#include <charconv>
#include <vector>

#include "checksum/crc32.h"

namespace tool {

namespace {

constexpr std::string_view kHeader = "launcher-publish-state 3";
// Earlier formats: the same lines without the hash (1), or with a BLAKE2b-256
// that no manifest takes any more (2): their files are compressed again.
constexpr std::string_view kHeaderWithoutHashes = "launcher-publish-state 1";
constexpr std::string_view kHeaderWithOtherHashes = "launcher-publish-state 2";

constexpr std::string_view kNoHash = "-";

template <typename Number>
bool parseNumber(std::string_view s, Number& value, int base = 10) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

// One line per file: size, mtime, CRC, level, packed size, hash ("-" for
// none) and the path, separated by tabs (a published name never holds a
// control character).
std::string formatPublishState(const PublishState& state) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [path, file] : state) {
    out += std::to_string(file.size) + "\t" + std::to_string(file.mtimeNs) + "\t" + checksum::crcHex(file.crc) + "\t" +
           std::to_string(file.level) + "\t" + std::to_string(file.packedSize) + "\t" +
           (file.hash ? checksum::hashHex(*file.hash) : std::string(kNoHash)) + "\t" + path + "\n";
  }
  return out;
}

std::optional<PublishState> parsePublishState(std::string_view text) {
  const std::size_t headerEnd = text.find('\n');
  if (headerEnd == std::string_view::npos) return std::nullopt;
  const std::string_view header = text.substr(0, headerEnd);
  if (header != kHeader && header != kHeaderWithoutHashes && header != kHeaderWithOtherHashes) return std::nullopt;
  const int fieldCount = header == kHeaderWithoutHashes ? 5 : 6;
  const bool hashesKept = header == kHeader;
  text.remove_prefix(headerEnd + 1);
  PublishState state;
  while (!text.empty()) {
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, lineEnd);
    text.remove_prefix(lineEnd + 1);
    std::vector<std::string_view> fields;
    for (int i = 0; i < fieldCount; ++i) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) return std::nullopt;
      fields.push_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    PublishedFile file;
    if (line.empty() || fields[2].size() != 8 || !parseNumber(fields[0], file.size) ||
        !parseNumber(fields[1], file.mtimeNs) || !parseNumber(fields[2], file.crc, 16) ||
        !parseNumber(fields[3], file.level) || !parseNumber(fields[4], file.packedSize)) {
      return std::nullopt;
    }
    if (fieldCount == 6 && fields[5] != kNoHash) {
      const auto hash = checksum::parseHashHex(fields[5]);
      if (!hash) return std::nullopt;
      if (hashesKept) file.hash = hash;
    }
    state[std::string(line)] = file;
  }
  return state;
}

}  // namespace tool
