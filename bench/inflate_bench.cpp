// inflateFile on a 64 MiB compressible file: throughput with and without
// waiting for the disk before the replace, and the resident memory it needs.
// The files go to $INFLATE_BENCH_DIR, or to "inflate-bench" in the current
// folder (a real disk, so that the flush costs what it costs).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checksum/hash_pipeline.h"
#include "update/inflate_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInflatedSize = std::size_t{64} << 20;

// The folder with the compressed file, removed with it at exit.
struct BenchFiles {
  fs::path folder;
  fs::path source;
  std::int64_t compressedSize = 0;

  BenchFiles() {
    const char* dir = std::getenv("INFLATE_BENCH_DIR");
    folder = dir != nullptr ? fs::path(dir) : fs::current_path() / "inflate-bench";
    fs::create_directories(folder);
    source = folder / "client.bin.rar";
    writeSource();
    compressedSize = static_cast<std::int64_t>(fs::file_size(source));
  }
  ~BenchFiles() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Text-like data from a small vocabulary, compressed a megabyte at a time so
  // that making it takes no more memory than inflating it.
  void writeSource() const {
    static const char* const kWords[] = {"arquivo ", "cliente ", "jogo ", "mapa ", "textura ", "som ",
                                         "0x1F2E ", "\r\n", "vers\xE3o ", "atualiza\xE7\xE3o "};
    std::mt19937 rng(42);
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    z_stream zs{};
    deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    std::vector<unsigned char> compressed(1 << 20);
    std::string chunk;
    std::size_t produced = 0;
    while (produced < kInflatedSize) {
      chunk.clear();
      while (chunk.size() < (1u << 20)) {
        chunk += kWords[rng() % 10];
        if (rng() % 4 == 0) chunk += std::to_string(rng() % 100000);
      }
      chunk.resize(std::min(chunk.size(), kInflatedSize - produced));
      produced += chunk.size();
      const int flush = produced == kInflatedSize ? Z_FINISH : Z_NO_FLUSH;
      zs.next_in = reinterpret_cast<Bytef*>(chunk.data());
      zs.avail_in = static_cast<uInt>(chunk.size());
      do {
        zs.next_out = compressed.data();
        zs.avail_out = static_cast<uInt>(compressed.size());
        deflate(&zs, flush);
        out.write(reinterpret_cast<const char*>(compressed.data()),
                  static_cast<std::streamsize>(compressed.size() - zs.avail_out));
      } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
  }
};

const BenchFiles& benchFiles() {
  static const BenchFiles files;
  return files;
}

// A line "key: N kB" of /proc/self/status, in KiB.
double statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::strtod(line.c_str() + key.size(), nullptr);
  }
  return 0;
}

void Inflate(benchmark::State& state) {
  const BenchFiles& files = benchFiles();
  const fs::path target = files.folder / "client.bin";
  const update::InflateOptions options{.flushToDisk = state.range(0) != 0};
  // Restarts the peak resident size at the current one (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = statusKiB("VmRSS:");
  for (auto _ : state) {
    const update::InflateResult result = update::inflateFile(files.source, target, options);
    if (!result.ok() || result.size != static_cast<std::int64_t>(kInflatedSize)) {
      state.SkipWithError(result.error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kInflatedSize));
  state.counters["compressed_MiB"] = static_cast<double>(files.compressedSize) / (1 << 20);
  state.counters["rss_before_KiB"] = before;
  state.counters["peak_rss_KiB"] = statusKiB("VmHWM:");
  state.counters["peak_growth_KiB"] = statusKiB("VmHWM:") - before;
}
BENCHMARK(Inflate)->ArgName("flush")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Inflating against a signed manifest's hash: hashed in turn (0), or on the
// pipeline's thread while the next block inflates (1).
void InflateVerified(benchmark::State& state) {
  const BenchFiles& files = benchFiles();
  const fs::path target = files.folder / "client.bin";
  update::InflateOptions options{.flushToDisk = false};
  const update::InflateResult first = update::inflateFile(files.source, target, options);
  std::ifstream in(target, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  options.expectedContent = checksum::digestOf(content);
  checksum::HashPipeline pipeline(update::kInflateOutputBlock);
  if (state.range(0) != 0) options.hashPipeline = &pipeline;
  for (auto _ : state) {
    const update::InflateResult result = update::inflateFile(files.source, target, options);
    if (!first.ok() || !result.ok()) {
      state.SkipWithError(result.error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kInflatedSize));
}
BENCHMARK(InflateVerified)->ArgName("pipeline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
