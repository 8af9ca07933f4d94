// Content-defined chunking: cut points chosen by the content itself (a Gear
// rolling hash, FastCDC's normalized chunking), so that an insertion or a
// deletion moves only the boundaries next to it. The publisher and the client
// must cut alike, so everything that decides a cut is in ChunkerParams and is
// recorded in every index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace delta {

// The algorithm's name as indices record it.
inline constexpr std::string_view kChunkerAlgorithm = "gear-fastcdc";

struct ChunkerParams {
  std::uint32_t minSize = 16 * 1024;
  std::uint32_t avgSize = 64 * 1024;  // a power of two
  std::uint32_t maxSize = 256 * 1024;
  // Bits the mask before avgSize has more, and the one after it fewer, than
  // log2(avgSize): FastCDC's normalization level.
  std::uint32_t normalization = 2;
  // Seed of the Gear table (256 words from splitmix64).
  std::uint64_t gearSeed = 0x6c61756e63686572ull;
  friend bool operator==(const ChunkerParams&, const ChunkerParams&) = default;
};

// Whether the parameters make a chunker: 64 <= min <= avg <= max <= 64 MiB,
// avg a power of two, the normalized masks between 1 and 63 bits.
bool validChunkerParams(const ChunkerParams& params);

// The shortest chunk, other than a content's last, the parameters cut: the
// first minSize bytes of a chunk never end it, unless maxSize does.
std::uint32_t shortestChunk(const ChunkerParams& params);

// "min=16384 avg=65536 max=262144 norm=2 seed=6c61756e63686572", as indices
// record them; parseChunkerParams reads back exactly that form (and
// returns nothing for anything else, or for invalid parameters).
std::string chunkerParamsText(const ChunkerParams& params);
std::optional<ChunkerParams> parseChunkerParams(std::string_view text);

// The Gear table of a seed: entry i is the i-th output of splitmix64(seed).
std::array<std::uint64_t, 256> gearTable(std::uint64_t seed);

// Finds cut points in a content that arrives in blocks of any size; the cuts
// are the same whatever the blocks. A cut is the end offset of a chunk,
// counted from the start of the content.
class Chunker {
 public:
  explicit Chunker(const ChunkerParams& params = {});  // params must be valid

  // Appends to `cuts` the end of every chunk completed inside this block.
  void feed(const void* data, std::size_t size, std::vector<std::uint64_t>& cuts);
  // Ends the content: appends the last chunk's end unless the content is empty
  // or ends on a cut. The chunker then starts a new content.
  void finish(std::vector<std::uint64_t>& cuts);

 private:
  std::array<std::uint64_t, 256> gear_;
  std::uint64_t maskSmall_;  // before avgSize: harder to hit
  std::uint64_t maskLarge_;  // from avgSize on: easier
  std::uint32_t min_, avg_, max_;
  std::uint64_t offset_ = 0;  // of the content, at the start of the next block
  std::uint32_t inChunk_ = 0;  // bytes of the current chunk seen so far
  std::uint64_t hash_ = 0;
};

// The cuts of a content held whole.
std::vector<std::uint64_t> chunkCuts(std::string_view content, const ChunkerParams& params = {});

}  // namespace delta
