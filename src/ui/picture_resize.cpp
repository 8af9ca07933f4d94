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
// 8-bit samples.
using Sample = std::array<float, 4>;

}  // namespace

PngImage resizedPicture(const PngImage& picture, int width, int height) {
  if (picture.empty()) return picture;
  const int w = picture.width(), h = picture.height();
  // Across, then down. Each source row is resized across once, into a ring
  // holding as many rows as one new row averages, so that a skin takes a few
  // rows of memory instead of two copies of itself.
  const std::vector<Tap> across = taps(w, width), down = taps(h, height);
  std::size_t ringRows = 1;
  for (const Tap& t : down) ringRows = std::max(ringRows, t.weights.size());
  std::vector<Sample> line(static_cast<std::size_t>(w));
  std::vector<Sample> ring(ringRows * static_cast<std::size_t>(width));
  auto ringRow = [&](int row) {
    return ring.data() + static_cast<std::size_t>(row) % ringRows * static_cast<std::size_t>(width);
  };
  auto resizeAcross = [&](int row) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = picture.pixel(x, row);
      const float a = static_cast<float>(p.a) / 255.0f;
      line[static_cast<std::size_t>(x)] = Sample{p.r * a, p.g * a, p.b * a, static_cast<float>(p.a)};
    }
    Sample* out = ringRow(row);
    for (int x = 0; x < width; ++x) {
      const Tap& t = across[static_cast<std::size_t>(x)];
      Sample sum{};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const Sample& s = line[static_cast<std::size_t>(t.first) + k];
        for (std::size_t c = 0; c < 4; ++c) sum[c] += s[c] * t.weights[k];
      }
      out[x] = sum;
    }
  };

  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
  int resized = 0;  // the source rows resized across so far
  for (int y = 0; y < height; ++y) {
    const Tap& t = down[static_cast<std::size_t>(y)];
    for (const int last = t.first + static_cast<int>(t.weights.size()) - 1; resized <= last; ++resized) {
      resizeAcross(resized);
    }
    for (int x = 0; x < width; ++x) {
      Sample sum{};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const Sample& s = ringRow(t.first + static_cast<int>(k))[x];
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
