// CRC-32 throughput: the shipped kernel beside each kernel it may choose
// (512- and 256-bit VPCLMULQDQ, 128-bit PCLMULQDQ, slicing-by-8), the
// byte-at-a-time reference and zlib's crc32, on the same buffers. A kernel the
// processor or the system cannot run reports an error instead of a figure.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "checksum/crc32.h"
#include "checksum/crc32_kernels.h"

namespace {

const std::vector<unsigned char>& buffer(std::size_t size) {
  static std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(64u << 20);
    std::mt19937 rng(1);
    for (auto& b : d) b = static_cast<unsigned char>(rng());
    return d;
  }();
  (void)size;
  return data;
}

template <typename Fn>
void run(benchmark::State& state, Fn fn) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const unsigned char* p = buffer(size).data();
  for (auto _ : state) benchmark::DoNotOptimize(fn(p, size));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Shipped(benchmark::State& s) {
  run(s, [](const unsigned char* p, std::size_t n) { return checksum::crc32Update(0xFFFFFFFFu, p, n); });
}
void Bytewise(benchmark::State& s) {
  run(s, [](const unsigned char* p, std::size_t n) { return checksum::crc32UpdateBytewise(0xFFFFFFFFu, p, n); });
}
void SlicingBy8(benchmark::State& s) {
  run(s, [](const unsigned char* p, std::size_t n) { return checksum::kernels::slicingBy8(0xFFFFFFFFu, p, n); });
}
void Vpclmul512(benchmark::State& s) {
  if (!checksum::kernels::vpclmul512Available()) return s.SkipWithError("no AVX-512 VPCLMULQDQ here");
  run(s, [](const unsigned char* p, std::size_t n) { return checksum::kernels::vpclmul512(0xFFFFFFFFu, p, n); });
}
void Vpclmul256(benchmark::State& s) {
  if (!checksum::kernels::vpclmul256Available()) return s.SkipWithError("no AVX2 VPCLMULQDQ here");
  run(s, [](const unsigned char* p, std::size_t n) { return checksum::kernels::vpclmul256(0xFFFFFFFFu, p, n); });
}
void Clmul(benchmark::State& s) {
  if (!checksum::kernels::clmulAvailable()) return s.SkipWithError("no PCLMULQDQ here");
  run(s, [](const unsigned char* p, std::size_t n) { return checksum::kernels::clmul(0xFFFFFFFFu, p, n); });
}
void Zlib(benchmark::State& s) {
  run(s, [](const unsigned char* p, std::size_t n) { return ::crc32_z(0, p, n); });
}

// 32 KiB: the block FileChecksum hands over.
#define SIZES Arg(4 << 10)->Arg(32 << 10)->Arg(1 << 20)->Arg(64 << 20)
BENCHMARK(Shipped)->SIZES;
BENCHMARK(Vpclmul512)->SIZES;
BENCHMARK(Vpclmul256)->SIZES;
BENCHMARK(Clmul)->SIZES;
BENCHMARK(Zlib)->SIZES;
BENCHMARK(SlicingBy8)->SIZES;
BENCHMARK(Bytewise)->SIZES;

}  // namespace

// The kernel crc32Update chose, in the benchmark's context lines.
static const bool kChosenKernelReported =
    (benchmark::AddCustomContext("crc32Update kernel", checksum::kernels::chosenKernelName()), true);
