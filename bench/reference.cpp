/*
 * Resizes a picture with a separable Lanczos-3 filter, first across every row and then down the
 * columns. Lanczos3 works out the weights of an axis once, and LanczosReference applies them to
 * the photo's rows, then to the unrounded result of that pass. Weights may reach past the
 * picture's edge, where the reading loops repeat the edge sample.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetry::bench {
namespace {

double Sinc(double x) {
  // The quotient below would be 0/0 at zero, where its limit is 1.
  if (std::abs(x) < 1e-9) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Weights of a Lanczos-3 reduction of one axis from `in` to `out` samples, widened by the scale
// when shrinking so it also filters out what the smaller picture cannot hold.
struct Axis {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Axis Lanczos3(int in, int out) {
  Axis axis;
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(scale, 1.0);
  const double support = 3.0 * stretch;
  for (int i = 0; i < out; ++i) {
    // The half-sample shifts line up the outer edges of both grids. From 6 samples to 3, scale is
    // 2 and support 6, so output 0 has its centre at 0.5 and takes positions -5 to 6.
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::floor(centre - support)) + 1;
    const int hi = static_cast<int>(std::ceil(centre + support)) - 1;
    std::vector<double> w;
    double sum = 0;
    for (int k = lo; k <= hi; ++k) {
      const double x = (k - centre) / stretch;
      const double v = std::abs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
      w.push_back(v);
      sum += v;
    }
    // Scaled to sum to 1, so that a flat area keeps its value.
    for (double& v : w) v /= sum;
    axis.first.push_back(lo);
    axis.weights.push_back(std::move(w));
  }
  return axis;
}

}  // namespace

std::vector<double> LanczosReference(const imaging::Image& photo, int width, int height) {
  const Axis across = Lanczos3(photo.width, width);
  const Axis down = Lanczos3(photo.height, height);
  const int c = photo.channels;
  std::vector<double> rows(static_cast<std::size_t>(photo.height) * width * c);
  for (int y = 0; y < photo.height; ++y) {
    const std::uint8_t* in = photo.row(y);
    for (int x = 0; x < width; ++x) {
      for (int ch = 0; ch < c; ++ch) {
        double sum = 0;
        for (std::size_t k = 0; k < across.weights[x].size(); ++k) {
          const int sx = std::clamp(across.first[x] + static_cast<int>(k), 0, photo.width - 1);
          sum += across.weights[x][k] * in[sx * c + ch];
        }
        rows[(static_cast<std::size_t>(y) * width + x) * c + ch] = sum;
      }
    }
  }
  std::vector<double> out(static_cast<std::size_t>(width) * height * c);
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * c; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < down.weights[y].size(); ++k) {
        const int sy = std::clamp(down.first[y] + static_cast<int>(k), 0, photo.height - 1);
        sum += down.weights[y][k] * rows[static_cast<std::size_t>(sy) * width * c + i];
      }
      // Negative lobes can overshoot at sharp edges. The first pass keeps such values; only the
      // finished sample is limited.
      out[static_cast<std::size_t>(y) * width * c + i] = std::clamp(sum, 0.0, 255.0);
    }
  }
  return out;
}

}  // namespace lumetry::bench
