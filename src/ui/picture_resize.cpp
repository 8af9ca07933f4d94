#include "ui/picture_resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ui {

namespace {

// One new pixel's share of the old ones along an axis.
struct Tap {
  int first = 0;
  std::vector<float> weights;  // for first, first + 1, ...; they sum to 1
};

std::vector<Tap> taps(int from, int to) {
  std::vector<Tap> out(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double start = i * step, end = (i + 1) * step;
    Tap& t = out[static_cast<std::size_t>(i)];
    t.first = std::min(static_cast<int>(std::floor(start)), from - 1);
    for (int s = t.first; s < from && s < end; ++s) {
      const double covered = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
      t.weights.push_back(static_cast<float>(covered / step));
    }
  }
  return out;
}

// Premultiplied red, green, blue and alpha; single precision is ample for
// 8-bit samples and halves the memory two passes over a skin take.
using Sample = std::array<float, 4>;

std::size_t index(int row, int width, int column) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
}

}  // namespace

PngImage resizedPicture(const PngImage& picture, int width, int height) {
  if (picture.empty()) return picture;
  const int w = picture.width(), h = picture.height();
  std::vector<Sample> source(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = picture.pixel(x, y);
      const float a = static_cast<float>(p.a) / 255.0f;
      source[index(y, w, x)] = Sample{p.r * a, p.g * a, p.b * a, static_cast<float>(p.a)};
    }
  }
  // Across, then down.
  const std::vector<Tap> across = taps(w, width), down = taps(h, height);
  std::vector<Sample> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < width; ++x) {
      const Tap& t = across[static_cast<std::size_t>(x)];
      Sample sum{};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const Sample& s = source[index(y, w, t.first) + k];
        for (std::size_t c = 0; c < 4; ++c) sum[c] += s[c] * t.weights[k];
      }
      rows[index(y, width, x)] = sum;
    }
  }
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
  for (int y = 0; y < height; ++y) {
    const Tap& t = down[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      Sample sum{};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const Sample& s = rows[index(t.first + static_cast<int>(k), width, x)];
        for (std::size_t c = 0; c < 4; ++c) sum[c] += s[c] * t.weights[k];
      }
      const float a = sum[3] / 255.0f;
      for (std::size_t c = 0; c < 3; ++c) samples.push_back(a > 0 ? byte(sum[c] / a) : 0);
      samples.push_back(byte(sum[3]));
    }
  }
  return PngImage(width, height, PngColourType::TruecolourAlpha, std::move(samples));
}

}  // namespace ui
