#include "delta/chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using delta::ChunkerParams;
using delta::chunkCuts;
using Cuts = std::vector<std::uint64_t>;

// A deterministic content of varied kinds: random bytes, text-like runs with
// a short period (whose hash repeats, so only max ends their chunks) and a
// copy of an earlier stretch.
std::string testContent(std::size_t size, std::uint64_t seed) {
  std::string out;
  out.reserve(size);
  std::uint64_t state = seed;
  const auto next = [&state] {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  while (out.size() < size) {
    const std::uint64_t kind = next() % 8;
    const std::size_t length = 1000 + next() % 300000;
    if (kind == 0) {
      const std::string phrase = "campo=" + std::to_string(next() % 1000) + ";\n";
      while (out.size() < size && length > 0 && out.size() % length != 0) out += phrase[out.size() % phrase.size()];
      for (std::size_t i = 0; i < length && out.size() < size; ++i) out += phrase[i % phrase.size()];
    } else if (kind == 1 && out.size() > length) {
      const std::size_t from = next() % (out.size() - length);
      out += out.substr(from, std::min(length, size - out.size()));
    } else {
      for (std::size_t i = 0; i < length && out.size() < size; i += 8) {
        const std::uint64_t r = next();
        for (int k = 0; k < 8 && out.size() < size; ++k) out += static_cast<char>(r >> (8 * k));
      }
    }
  }
  out.resize(size);
  return out;
}

Cuts cutsInBlocks(const std::string& content, std::size_t block, const ChunkerParams& params = {}) {
  delta::Chunker chunker(params);
  Cuts cuts;
  for (std::size_t at = 0; at < content.size(); at += block) {
    chunker.feed(content.data() + at, std::min(block, content.size() - at), cuts);
  }
  chunker.finish(cuts);
  return cuts;
}

// Fixed vectors: the publisher and every client must cut exactly here, on
// every platform and compiler.
TEST(Chunker, CutsAtTheFixedVectors) {
  const std::string content = testContent(4 << 20, 18);
  const Cuts expected = {
      68942, 141806, 195971, 283096, 354736, 424070, 502556, 556721,
      643846, 744188, 781230, 853388, 977325, 1051243, 1119333, 1185343,
      1262639, 1341524, 1408477, 1458425, 1540529, 1633854, 1736688, 1813859,
      1867010, 1943248, 1992313, 2254457, 2516601, 2609153, 2692094, 2773726,
      2843393, 2935114, 3017351, 3086020, 3179345, 3282179, 3367791, 3446800,
      3512990, 3581658, 3642386, 3716606, 3815038, 3881044, 3971607, 4019806,
      4089082, 4176214, 4194304,
  };
  EXPECT_EQ(chunkCuts(content), expected);
}

TEST(Chunker, GearTableAndParamsAreFixed) {
  const auto table = delta::gearTable(ChunkerParams{}.gearSeed);
  EXPECT_EQ(table[0], 3292369664285379018u);
  EXPECT_EQ(table[255], 4280078270593245706u);
  EXPECT_EQ(delta::chunkerParamsText({}), "min=16384 avg=65536 max=262144 norm=2 seed=6c61756e63686572");
}

TEST(Chunker, SameCutsWhateverTheBlockSizes) {
  const std::string content = testContent(3 << 20, 7);
  const Cuts whole = chunkCuts(content);
  ASSERT_GT(whole.size(), 10u);
  for (const std::size_t block : std::vector<std::size_t>{1, 7, 4096, 16383, 16384, 16385, 65536, 262144, 1000003}) {
    EXPECT_EQ(cutsInBlocks(content, block), whole) << block;
  }
}

TEST(Chunker, RespectsMinAndMaxAndEndsAtTheContentsEnd) {
  struct Case {
    ChunkerParams params;
    std::string content;
  };
  const ChunkerParams small{.minSize = 64, .avgSize = 256, .maxSize = 1024};
  const Case cases[] = {
      {{}, testContent(5 << 20, 3)},
      {{.minSize = 64 * 1024, .avgSize = 128 * 1024, .maxSize = 512 * 1024}, testContent(5 << 20, 4)},
      {{}, std::string(3 << 20, 'x')},  // never hits: every chunk is max long
      {small, testContent(300000, 5)},
  };
  for (const auto& c : cases) {
    const Cuts cuts = chunkCuts(c.content, c.params);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts.back(), c.content.size());
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const std::uint64_t length = cuts[i] - start;
      EXPECT_LE(length, c.params.maxSize) << i;
      if (i + 1 < cuts.size()) {
        EXPECT_GT(length, c.params.minSize) << i;
      }
      start = cuts[i];
    }
  }
}

TEST(Chunker, EmptyAndShortContentsAreOneChunkOrNone) {
  EXPECT_EQ(chunkCuts(""), Cuts{});
  EXPECT_EQ(chunkCuts("a"), Cuts{1});
  const std::string underMin = testContent(16 * 1024, 9);
  EXPECT_EQ(chunkCuts(underMin), Cuts{underMin.size()});
  delta::Chunker chunker;
  Cuts cuts;
  chunker.finish(cuts);
  EXPECT_TRUE(cuts.empty());
  // After finish, a new content starts at offset 0.
  chunker.feed("abc", 3, cuts);
  chunker.finish(cuts);
  EXPECT_EQ(cuts, Cuts{3});
}

// An edit moves only the boundaries next to it; every later boundary stays
// where it was, shifted by the bytes added or removed.
TEST(Chunker, AnEditMovesOnlyTheBoundariesNextToIt) {
  enum class Kind { insert, erase, overwrite };
  struct Case {
    const char* name;
    Kind kind;
    std::size_t at;
    std::size_t length;
  };
  const Case cases[] = {
      {"insert 1 byte at 0", Kind::insert, 0, 1},
      {"insert 1 KiB", Kind::insert, 100000, 1024},
      {"insert 300 KiB", Kind::insert, 200000, 300 * 1024},
      {"delete 1 byte", Kind::erase, 5000, 1},
      {"delete 1 KiB", Kind::erase, 300000, 1024},
      {"delete 200 KiB", Kind::erase, 400000, 200 * 1024},
      {"overwrite 4 KiB", Kind::overwrite, 150000, 4096},
  };
  const std::string old = testContent(4 << 20, 11);
  const Cuts oldCuts = chunkCuts(old);
  const std::string filler = testContent(300 * 1024, 12);
  for (const auto& c : cases) {
    std::string edited = old;
    std::int64_t shift = 0;
    std::size_t editEnd = c.at;  // in the edited content
    if (c.kind == Kind::insert) {
      edited.insert(c.at, filler.substr(0, c.length));
      shift = static_cast<std::int64_t>(c.length);
      editEnd = c.at + c.length;
    } else if (c.kind == Kind::erase) {
      edited.erase(c.at, c.length);
      shift = -static_cast<std::int64_t>(c.length);
    } else {
      edited.replace(c.at, c.length, filler.substr(0, c.length));
      editEnd = c.at + c.length;
    }
    const Cuts newCuts = chunkCuts(edited);
    Cuts oldShifted;
    for (const auto cut : oldCuts) {
      if (cut <= c.at) continue;
      if (static_cast<std::int64_t>(cut) + shift > static_cast<std::int64_t>(editEnd)) {
        oldShifted.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(cut) + shift));
      }
    }
    // Before the edit: the same cuts.
    for (const auto cut : newCuts) {
      if (cut <= c.at) {
        EXPECT_TRUE(std::binary_search(oldCuts.begin(), oldCuts.end(), cut)) << c.name << " " << cut;
      }
    }
    // From the first cut the two contents share on, the chunks are the same;
    // normalized chunking gets there within two cuts past the edit.
    const auto past = std::upper_bound(newCuts.begin(), newCuts.end(), editEnd);
    auto shared = past;
    while (shared != newCuts.end() && !std::binary_search(oldShifted.begin(), oldShifted.end(), *shared)) ++shared;
    ASSERT_NE(shared, newCuts.end()) << c.name;
    EXPECT_LE(shared - past, 2) << c.name;
    const Cuts after(shared, newCuts.end());
    const Cuts oldAfter(std::lower_bound(oldShifted.begin(), oldShifted.end(), *shared), oldShifted.end());
    EXPECT_EQ(after, oldAfter) << c.name;
    EXPECT_GT(after.size(), 30u) << c.name;
  }
}

TEST(Chunker, ParamsTextRoundTripsAndRefusesAnythingElse) {
  const ChunkerParams custom{.minSize = 32768, .avgSize = 131072, .maxSize = 524288, .normalization = 1, .gearSeed = 5};
  for (const auto& p : {ChunkerParams{}, custom}) {
    EXPECT_EQ(delta::parseChunkerParams(delta::chunkerParamsText(p)), p);
  }
  const char* bad[] = {
      "",
      "min=16384 avg=65536 max=262144 norm=2",
      "min=16384 avg=65536 max=262144 norm=2 seed=6c61756e63686572 ",
      "min=016384 avg=65536 max=262144 norm=2 seed=6c61756e63686572",
      "min=16384 avg=65536 max=262144 norm=2 seed=6C61756E63686572",
      "min=16384 avg=65537 max=262144 norm=2 seed=6c61756e63686572",    // avg not a power of two
      "min=65536 avg=16384 max=262144 norm=2 seed=6c61756e63686572",    // min above avg
      "min=16384 avg=65536 max=1000000000 norm=2 seed=6c61756e63686572",  // max beyond 64 MiB
      "min=16384 avg=65536 max=262144 norm=16 seed=6c61756e63686572",   // mask of no bits
      "min=16384 avg=65536 max=262144 norm=2 seed=16c61756e63686572",   // seed overflows
      "min=-1 avg=65536 max=262144 norm=2 seed=6c61756e63686572",
  };
  for (const char* text : bad) EXPECT_FALSE(delta::parseChunkerParams(text)) << text;
}

}  // namespace
