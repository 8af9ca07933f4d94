// Shrinking a picture drawn for one density to another, as the window does on
// a screen between its drawings: ui::resizedPicture alone, and with the PNG's
// decoding before it (what the window pays per picture).
//
//   picture_resize_bench [benchmark flags] PNG WIDTH HEIGHT [PNG WIDTH HEIGHT ...]
//
// bench/picture_resize_bench.py draws the pictures and times Pillow and
// ImageMagick on the same ones.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/picture_resize.h"
#include "ui/png_image.h"

namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void registerCase(const std::string& path, int width, int height) {
  const std::vector<std::uint8_t> file = readFile(path);
  const ui::PngImage picture = ui::PngImage::decode(file);
  const std::string size = std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + "->" +
                           std::to_string(width) + "x" + std::to_string(height);
  benchmark::RegisterBenchmark(("Resize/" + size).c_str(), [picture, width, height](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ui::resizedPicture(picture, width, height));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("DecodeAndResize/" + size).c_str(), [file, width, height](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ui::resizedPicture(ui::PngImage::decode(file), width, height));
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::cerr << "usage: picture_resize_bench [benchmark flags] PNG WIDTH HEIGHT [PNG WIDTH HEIGHT ...]\n";
    return 2;
  }
  try {
    for (int i = 1; i < argc; i += 3) registerCase(argv[i], std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
  } catch (const std::exception& e) {
    std::cerr << "picture_resize_bench: " << e.what() << "\n";
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
