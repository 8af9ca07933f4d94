// The chunker's speed beside SHA-256 of the same bytes (the hash every chunk
// gets): 256 MiB of random bytes in memory, fed in the 256 KiB blocks publish
// reads. Chunking at the reading speed keeps a client's old-file scan bound by
// the disk and the hash, not by the cut search.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "checksum/content_hash.h"
#include "delta/chunker.h"
#include "delta/local_chunks.h"

namespace {

constexpr std::size_t kTotal = std::size_t{256} << 20;
constexpr std::size_t kBlock = 256 * 1024;

const std::vector<unsigned char>& content() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kTotal);
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i < d.size(); i += 8) {
      const std::uint64_t r = rng();
      for (int k = 0; k < 8; ++k) d[i + static_cast<std::size_t>(k)] = static_cast<unsigned char>(r >> (8 * k));
    }
    return d;
  }();
  return data;
}

template <typename Fn>
void overContent(benchmark::State& state, Fn fn) {
  const unsigned char* p = content().data();
  for (auto _ : state) fn(p, state);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTotal));
}

void chunkWith(benchmark::State& s, const delta::ChunkerParams& params) {
  overContent(s, [&params](const unsigned char* p, benchmark::State& state) {
    delta::Chunker chunker(params);
    std::vector<std::uint64_t> cuts;
    for (std::size_t at = 0; at < kTotal; at += kBlock) chunker.feed(p + at, kBlock, cuts);
    chunker.finish(cuts);
    state.counters["avg_chunk"] = static_cast<double>(kTotal) / static_cast<double>(cuts.size());
    benchmark::DoNotOptimize(cuts.data());
  });
}

void Chunker64K(benchmark::State& s) { chunkWith(s, {}); }
void Chunker128K(benchmark::State& s) {
  chunkWith(s, {.minSize = 32 * 1024, .avgSize = 128 * 1024, .maxSize = 512 * 1024});
}

void Sha256(benchmark::State& s) {
  overContent(s, [](const unsigned char* p, benchmark::State&) {
    checksum::ContentHasher hasher;
    for (std::size_t at = 0; at < kTotal; at += kBlock) hasher.update(p + at, kBlock);
    benchmark::DoNotOptimize(hasher.finish());
  });
}

// Both in one pass, as publish and the client do: cut, then hash each chunk.
void ChunkAndSha256(benchmark::State& s) {
  overContent(s, [](const unsigned char* p, benchmark::State&) {
    delta::Chunker chunker;
    std::vector<std::uint64_t> cuts;
    for (std::size_t at = 0; at < kTotal; at += kBlock) chunker.feed(p + at, kBlock, cuts);
    chunker.finish(cuts);
    std::uint64_t start = 0;
    for (const auto end : cuts) {
      benchmark::DoNotOptimize(checksum::digestOf({reinterpret_cast<const char*>(p + start), end - start}));
      start = end;
    }
  });
}

// What the client does to its old file before a delta update: read it (from
// the page cache here), cut it and hash every chunk.
void ClientOldFile(benchmark::State& s) {
  const auto path = std::filesystem::temp_directory_path() / "chunker_bench_old_file.bin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(content().data(), 1, kTotal, f);
    std::fclose(f);
  }
  std::size_t chunks = 0;
  for (auto _ : s) chunks = delta::chunkLocalFile(path, {}).size();
  s.counters["chunks"] = static_cast<double>(chunks);
  s.SetBytesProcessed(s.iterations() * static_cast<std::int64_t>(kTotal));
  std::filesystem::remove(path);
}

void fillFirst(const benchmark::State&) { content(); }

BENCHMARK(Chunker64K)->Setup(fillFirst)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Chunker128K)->Setup(fillFirst)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256)->Setup(fillFirst)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ChunkAndSha256)->Setup(fillFirst)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientOldFile)->Setup(fillFirst)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
