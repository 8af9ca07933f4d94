#include "delta/chunker.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace delta {
namespace {

// The mask tests the hash's top bits: bit k of a Gear hash depends on the last
// k + 1 bytes only, so the top bits see the whole 64-byte window.
std::uint64_t topBits(std::uint32_t bits) { return ~std::uint64_t{0} << (64 - bits); }

std::uint32_t log2Of(std::uint32_t power) { return static_cast<std::uint32_t>(std::countr_zero(power)); }

}  // namespace

bool validChunkerParams(const ChunkerParams& p) {
  if (p.minSize < 64 || p.minSize > p.avgSize || p.avgSize > p.maxSize || p.maxSize > (64u << 20)) return false;
  if (!std::has_single_bit(p.avgSize)) return false;
  const std::uint32_t bits = log2Of(p.avgSize);
  return p.normalization < bits && bits + p.normalization <= 63;
}

std::uint32_t shortestChunk(const ChunkerParams& p) { return std::min(p.minSize + 1, p.maxSize); }

std::string chunkerParamsText(const ChunkerParams& p) {
  char text[128];
  std::snprintf(text, sizeof text, "min=%u avg=%u max=%u norm=%u seed=%016llx", p.minSize, p.avgSize, p.maxSize,
                p.normalization, static_cast<unsigned long long>(p.gearSeed));
  return text;
}

std::optional<ChunkerParams> parseChunkerParams(std::string_view text) {
  const std::string_view whole = text;
  ChunkerParams p;
  const auto field = [&text](std::string_view name, auto& value, int base) {
    if (text.substr(0, name.size()) != name) return false;
    text.remove_prefix(name.size());
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  if (!field("min=", p.minSize, 10) || !field(" avg=", p.avgSize, 10) || !field(" max=", p.maxSize, 10) ||
      !field(" norm=", p.normalization, 10) || !field(" seed=", p.gearSeed, 16) || !text.empty()) {
    return std::nullopt;
  }
  // Only the canonical form: no leading zeros, no upper-case digits.
  if (!validChunkerParams(p) || chunkerParamsText(p) != whole) return std::nullopt;
  return p;
}

std::array<std::uint64_t, 256> gearTable(std::uint64_t seed) {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = seed;
  for (auto& entry : table) {
    state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    entry = z ^ (z >> 31);
  }
  return table;
}

Chunker::Chunker(const ChunkerParams& params)
    : gear_(gearTable(params.gearSeed)),
      maskSmall_(topBits(log2Of(params.avgSize) + params.normalization)),
      maskLarge_(topBits(log2Of(params.avgSize) - params.normalization)),
      min_(params.minSize),
      avg_(params.avgSize),
      max_(params.maxSize) {
  if (!validChunkerParams(params)) throw std::invalid_argument("invalid chunker parameters");
}

void Chunker::feed(const void* data, std::size_t size, std::vector<std::uint64_t>& cuts) {
  const auto* const bytes = static_cast<const std::uint8_t*>(data);
  std::size_t at = 0;
  while (at < size) {
    // The first min bytes of a chunk can never end it: skip them unhashed.
    if (inChunk_ < min_) {
      const std::size_t skip = std::min<std::size_t>(min_ - inChunk_, size - at);
      at += skip;
      inChunk_ += static_cast<std::uint32_t>(skip);
      continue;
    }
    // Hash up to the next threshold (avg, then max) or the block's end.
    const bool beforeAvg = inChunk_ < avg_;
    const std::uint64_t mask = beforeAvg ? maskSmall_ : maskLarge_;
    const std::size_t span = std::min<std::size_t>((beforeAvg ? avg_ : max_) - inChunk_, size - at);
    const std::uint8_t* p = bytes + at;
    const std::uint8_t* const end = p + span;
    std::uint64_t hash = hash_;
    bool hit = false;
    while (p < end) {
      hash = (hash << 1) + gear_[*p++];
      if ((hash & mask) == 0) {
        hit = true;
        break;
      }
    }
    const std::size_t used = static_cast<std::size_t>(p - (bytes + at));
    at += used;
    inChunk_ += static_cast<std::uint32_t>(used);
    hash_ = hash;
    if (hit || inChunk_ == max_) {
      cuts.push_back(offset_ + at);
      inChunk_ = 0;
      hash_ = 0;
    }
  }
  offset_ += size;
}

void Chunker::finish(std::vector<std::uint64_t>& cuts) {
  if (inChunk_ > 0) cuts.push_back(offset_);
  offset_ = 0;
  inChunk_ = 0;
  hash_ = 0;
}

std::vector<std::uint64_t> chunkCuts(std::string_view content, const ChunkerParams& params) {
  Chunker chunker(params);
  std::vector<std::uint64_t> cuts;
  chunker.feed(content.data(), content.size(), cuts);
  chunker.finish(cuts);
  return cuts;
}

}  // namespace delta
