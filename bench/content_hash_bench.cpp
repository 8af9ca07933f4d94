// Hashing throughput on 1 GiB held in memory: the signed manifest's SHA-256
// (ContentHasher: OpenSSL here, fed in the 256 KiB blocks publish reads)
// beside libsodium's BLAKE2b-256 and SHA-256, zlib's crc32 and the launcher's
// own CRC-32, which a player's machine already runs over every client file.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "checksum/content_hash.h"
#include "checksum/crc32.h"

namespace {

constexpr std::size_t kTotal = std::size_t{1} << 30;
constexpr std::size_t kBlock = 256 * 1024;

const std::vector<unsigned char>& gigabyte() {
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
void overGigabyte(benchmark::State& state, Fn fn) {
  const unsigned char* p = gigabyte().data();
  for (auto _ : state) fn(p);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTotal));
}

void ContentHasherSha256(benchmark::State& s) {
  overGigabyte(s, [](const unsigned char* p) {
    checksum::ContentHasher hasher;
    for (std::size_t at = 0; at < kTotal; at += kBlock) hasher.update(p + at, kBlock);
    benchmark::DoNotOptimize(hasher.finish());
  });
}
void SodiumBlake2b256(benchmark::State& s) {
  checksum::initSodium();
  overGigabyte(s, [](const unsigned char* p) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    for (std::size_t at = 0; at < kTotal; at += kBlock) crypto_generichash_update(&state, p + at, kBlock);
    unsigned char out[32];
    crypto_generichash_final(&state, out, sizeof out);
    benchmark::DoNotOptimize(out);
  });
}
void SodiumSha256(benchmark::State& s) {
  overGigabyte(s, [](const unsigned char* p) {
    crypto_hash_sha256_state sha;
    crypto_hash_sha256_init(&sha);
    for (std::size_t at = 0; at < kTotal; at += kBlock) crypto_hash_sha256_update(&sha, p + at, kBlock);
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sha, out);
    benchmark::DoNotOptimize(out);
  });
}
void ZlibCrc32(benchmark::State& s) {
  overGigabyte(s, [](const unsigned char* p) {
    uLong crc = 0;
    for (std::size_t at = 0; at < kTotal; at += kBlock) crc = ::crc32_z(crc, p + at, kBlock);
    benchmark::DoNotOptimize(crc);
  });
}
void LauncherCrc32(benchmark::State& s) {
  overGigabyte(s, [](const unsigned char* p) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < kTotal; at += kBlock) crc = checksum::crc32Update(crc, p + at, kBlock);
    benchmark::DoNotOptimize(crc);
  });
}

// A few whole passes each; the buffer is filled before the first is timed.
void fillFirst(const benchmark::State&) { gigabyte(); }

BENCHMARK(ContentHasherSha256)->Setup(fillFirst)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SodiumBlake2b256)->Setup(fillFirst)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SodiumSha256)->Setup(fillFirst)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrc32)->Setup(fillFirst)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LauncherCrc32)->Setup(fillFirst)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
