// Resampling to an exact size, one axis at a time: every output sample of an axis is a weighted
// sum of a short run of input samples, with the runs and weights worked out once per axis.
// Shrinking an axis uses the Lanczos-3 kernel stretched to the ratio of the sizes, held between
// the lightest and darkest samples under its central lobe so that hard edges get no halo;
// enlarging an axis is linear between the two nearest samples. Splitting this way costs a few
// operations per input sample, which keeps the medium copy of a 20-megapixel photo cheap once
// the decoder has done its DCT reduction. Against the area average it replaced, Lanczos-3 took
// the benchmark photos' medium copies from 39.1 dB to 39.9 (bench/compare.sh).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/pixels/pixels.h"
#include "imaging/pixels/resampler.h"

namespace lumetry::imaging {
namespace {

// The weights of one axis. Output sample i reads `count[i]` input samples starting at
// `start[i]`, with weights weight[i * stride ...]. When shrinking, the result is then held
// between the darkest and the lightest of the `lobeCount[i]` samples from start[i] +
// lobeFirst[i], those under the kernel's central lobe: the kernel's negative lobes sharpen, but
// next to a hard edge they would draw a halo (ringing) brighter or darker than anything there.
struct AxisTaps {
  std::vector<int> start;
  std::vector<int> count;
  std::vector<float> weight;
  int stride = 0;
  std::vector<int> lobeFirst;  // empty: no clamp (enlarging, which cannot overshoot)
  std::vector<int> lobeCount;
};

// Lanczos-3: sinc(x) sinc(x / 3) for |x| < 3.
double Lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  constexpr double kPi = 3.14159265358979323846;
  const double px = kPi * x;
  // One sine instead of two, as sin 3a = sin a (3 - 4 sin^2 a): the taps of every photo's axes
  // are worked out afresh, and the sines were a visible part of a small photo's time.
  const double third = std::sin(px / 3.0);
  const double whole = third * (3.0 - 4.0 * third * third);
  return 3.0 * whole * third / (px * px);
}

// Shrinking: output sample i sits at the centre of the input span [i * S / D, (i + 1) * S / D)
// and reads the Lanczos-3 kernel stretched by S / D, so that it keeps the detail the smaller
// size can show and drops what would alias. Weights that fall outside the picture are left out
// and the rest scaled to sum to one.
AxisTaps ShrinkTaps(int inSize, int outSize) {
  AxisTaps taps;
  const double scale = static_cast<double>(inSize) / outSize;
  const double radius = 3.0 * scale;
  taps.stride = static_cast<int>(std::ceil(2.0 * radius)) + 2;
  taps.start.resize(outSize);
  taps.count.resize(outSize);
  taps.weight.assign(static_cast<std::size_t>(outSize) * taps.stride, 0.0f);
  taps.lobeFirst.resize(outSize);
  taps.lobeCount.resize(outSize);
  std::vector<double> raw(static_cast<std::size_t>(taps.stride));
  for (int i = 0; i < outSize; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int first = std::max(static_cast<int>(std::floor(centre - radius)) + 1, 0);
    const int last = std::min(static_cast<int>(std::ceil(centre + radius)) - 1, inSize - 1);
    const int n = std::min(std::max(last - first + 1, 1), taps.stride);
    double sum = 0;
    for (int k = 0; k < n; ++k) {
      raw[k] = Lanczos3((first + k - centre) / scale);
      sum += raw[k];
    }
    taps.start[i] = first;
    taps.count[i] = n;
    float* w = &taps.weight[static_cast<std::size_t>(i) * taps.stride];
    for (int k = 0; k < n; ++k) w[k] = static_cast<float>(sum != 0 ? raw[k] / sum : 1.0 / n);
    // The central lobe spans one input-to-output step on each side of the centre; it always
    // holds at least the sample nearest the centre.
    const int lobeLow = std::max(static_cast<int>(std::ceil(centre - scale)), first);
    const int lobeHigh = std::min(static_cast<int>(std::floor(centre + scale)), first + n - 1);
    const int nearest = std::clamp(static_cast<int>(std::lround(centre)), first, first + n - 1);
    taps.lobeFirst[i] = std::min(lobeLow, nearest) - first;
    taps.lobeCount[i] = std::max(lobeHigh, nearest) - first - taps.lobeFirst[i] + 1;
  }
  return taps;
}

// Output sample i samples the input at i * S / D (no half-sample shift), between the sample
// below and the next one, which is clamped to the last. Exact integer arithmetic for the
// position, so equal sizes copy the input unchanged.
AxisTaps LinearTaps(int inSize, int outSize) {
  AxisTaps taps;
  taps.stride = 2;
  taps.start.resize(outSize);
  taps.count.resize(outSize);
  taps.weight.assign(static_cast<std::size_t>(outSize) * 2, 0.0f);
  for (int i = 0; i < outSize; ++i) {
    const std::int64_t position = static_cast<std::int64_t>(i) * inSize;
    const int below = static_cast<int>(position / outSize);
    const float fraction = static_cast<float>(position % outSize) / static_cast<float>(outSize);
    taps.start[i] = below;
    float* w = &taps.weight[static_cast<std::size_t>(i) * 2];
    if (below + 1 < inSize && fraction > 0.0f) {
      taps.count[i] = 2;
      w[0] = 1.0f - fraction;
      w[1] = fraction;
    } else {
      taps.count[i] = 1;
      w[0] = 1.0f;
    }
  }
  return taps;
}

AxisTaps TapsFor(int inSize, int outSize) {
  return outSize < inSize ? ShrinkTaps(inSize, outSize) : LinearTaps(inSize, outSize);
}

// One grey output row across: each output sample sums its taps of the row already resampled
// down.
void ResampleAcrossGrey(const float* in, const AxisTaps& taps, int outWidth, std::uint8_t* out) {
  const bool clamp = !taps.lobeFirst.empty();
  for (int x = 0; x < outWidth; ++x) {
    const float* p = in + taps.start[x];
    const float* w = &taps.weight[static_cast<std::size_t>(x) * taps.stride];
    const int n = taps.count[x];
    float sum = 0;
    for (int k = 0; k < n; ++k) sum += w[k] * p[k];
    if (clamp) {
      const float* lobe = p + taps.lobeFirst[x];
      const auto [low, high] = std::minmax_element(lobe, lobe + taps.lobeCount[x]);
      sum = std::clamp(sum, *low, *high);
    }
    const float v = sum + 0.5f;
    out[x] = static_cast<std::uint8_t>(v <= 0.0f ? 0.0f : v >= 255.0f ? 255.0f : v);
  }
}

// Four floats that the compiler keeps in one vector register: an RGB sample padded to four
// channels, so that the pass across weighs all three channels of a tap in one step.
using Float4 = float __attribute__((vector_size(16)));

// The pass across for RGB rows, which is most of the work: `in` holds the row already resampled
// down, one padded sample per pixel.
void ResampleAcrossRgb(const Float4* in, const AxisTaps& taps, int outWidth, std::uint8_t* out) {
  const bool clamp = !taps.lobeFirst.empty();
  for (int x = 0; x < outWidth; ++x) {
    const Float4* p = in + taps.start[x];
    const float* w = &taps.weight[static_cast<std::size_t>(x) * taps.stride];
    const int n = taps.count[x];
    // Four sums side by side, so that each add need not wait for the one before.
    Float4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      s0 += w[k] * p[k];
      s1 += w[k + 1] * p[k + 1];
      s2 += w[k + 2] * p[k + 2];
      s3 += w[k + 3] * p[k + 3];
    }
    for (; k < n; ++k) s0 += w[k] * p[k];
    Float4 sum = (s0 + s1) + (s2 + s3);
    if (clamp) {
      const Float4* lobe = p + taps.lobeFirst[x];
      Float4 low = lobe[0], high = lobe[0];
      for (int k = 1; k < taps.lobeCount[x]; ++k) {
        low = lobe[k] < low ? lobe[k] : low;
        high = lobe[k] > high ? lobe[k] : high;
      }
      sum = sum < low ? low : sum;
      sum = sum > high ? high : sum;
    }
    sum += 0.5f;
    for (int c = 0; c < 3; ++c) {
      const float v = sum[c];
      out[x * 3 + c] = static_cast<std::uint8_t>(v <= 0.0f ? 0.0f : v >= 255.0f ? 255.0f : v);
    }
  }
}

}  // namespace

// The row loops below are built twice, for AVX2 where the processor has it and for any x86-64,
// and picked when the program loads. ThreadSanitizer cannot run code that early, so its builds
// keep one version, as do Windows builds, whose executables have no load-time resolver. Both
// versions compute alike (no fused multiply-add), so the copies have the same bytes either way.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
#define LUMETRY_WITH_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define LUMETRY_WITH_AVX2
#endif

// The pass down: adds to `sum` the rows weighted by `w`, four rows a step so that the sums are read
// and written a quarter as often. With `fresh`, `sum` is written without being read first.
LUMETRY_WITH_AVX2 void SumRows(float* __restrict sum, const float* const* rows, const float* w,
                               int count, std::size_t n, bool fresh) {
  int k = 0;
  if (fresh) {
    const float* __restrict r0 = rows[0];
    const float w0 = w[0];
    for (std::size_t i = 0; i < n; ++i) sum[i] = w0 * r0[i];
    k = 1;
  }
  for (; k + 4 <= count; k += 4) {
    const float* __restrict r0 = rows[k];
    const float* __restrict r1 = rows[k + 1];
    const float* __restrict r2 = rows[k + 2];
    const float* __restrict r3 = rows[k + 3];
    const float w0 = w[k], w1 = w[k + 1], w2 = w[k + 2], w3 = w[k + 3];
    for (std::size_t i = 0; i < n; ++i) sum[i] += w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
  }
  for (; k < count; ++k) {
    const float* __restrict r = rows[k];
    const float weight = w[k];
    for (std::size_t i = 0; i < n; ++i) sum[i] += weight * r[i];
  }
}

// Widens `low` and `high`, per sample, to take in the rows.
LUMETRY_WITH_AVX2 void WidenRange(const float* const* rows, int count, float* __restrict low,
                                  float* __restrict high, std::size_t n) {
  for (int k = 0; k < count; ++k) {
    const float* __restrict r = rows[k];
    for (std::size_t i = 0; i < n; ++i) {
      low[i] = std::min(low[i], r[i]);
      high[i] = std::max(high[i], r[i]);
    }
  }
}

// Holds each sum between the darkest and the lightest of the rows under the central lobe.
LUMETRY_WITH_AVX2 void Clamp(float* __restrict sum, const float* __restrict low,
                             const float* __restrict high, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) sum[i] = std::min(std::max(sum[i], low[i]), high[i]);
}

// Down first, across second: the pass down runs over whole rows of contiguous samples, which
// the compiler vectorises, and leaves only the output rows for the pass across, whose taps
// differ from sample to sample. On a shrink that is a third of the rows or fewer.
struct RowResampler::State {
  Image* target;
  AxisTaps across;
  AxisTaps down;
  std::size_t rowSamples;
  std::vector<float> column;
  std::vector<float> low, high;  // per sample, across the central lobe's rows
  std::vector<Float4> padded;    // an RGB `column`, one padded sample per pixel
  // The last down.stride input rows as floats, row n at n % down.stride: each is converted
  // once, not once for every output row it weighs in.
  std::vector<float> recent;
  int rowsIn = 0;
  int rowsOut = 0;

  const float* Recent(int n) const {
    return recent.data() + static_cast<std::size_t>(n % down.stride) * rowSamples;
  }

  // Plain restrict-qualified pointers throughout: the loops then vectorise.
  template <int kChannels>
  void EmitRow(int y) {
    const float* w = &down.weight[static_cast<std::size_t>(y) * down.stride];
    float* __restrict sum = column.data();
    // The rows go to the passes in groups, whatever the kernel's reach.
    constexpr int kGroup = 32;
    const float* rows[kGroup];
    for (int k = 0; k < down.count[y]; k += kGroup) {
      const int count = std::min(kGroup, down.count[y] - k);
      for (int j = 0; j < count; ++j) rows[j] = Recent(down.start[y] + k + j);
      SumRows(sum, rows, w + k, count, rowSamples, k == 0);
    }
    if (!down.lobeFirst.empty()) {
      const float* first = Recent(down.start[y] + down.lobeFirst[y]);
      std::copy(first, first + rowSamples, low.begin());
      std::copy(first, first + rowSamples, high.begin());
      for (int k = 1; k < down.lobeCount[y]; k += kGroup) {
        const int count = std::min(kGroup, down.lobeCount[y] - k);
        for (int j = 0; j < count; ++j) rows[j] = Recent(down.start[y] + down.lobeFirst[y] + k + j);
        WidenRange(rows, count, low.data(), high.data(), rowSamples);
      }
      Clamp(sum, low.data(), high.data(), rowSamples);
    }
    if constexpr (kChannels == 3) {
      for (std::size_t i = 0, n = rowSamples / 3; i < n; ++i) {
        padded[i] = Float4{sum[3 * i], sum[3 * i + 1], sum[3 * i + 2], 0.0f};
      }
      ResampleAcrossRgb(padded.data(), across, target->width, target->row(y));
    } else {
      ResampleAcrossGrey(sum, across, target->width, target->row(y));
    }
  }
};

RowResampler::RowResampler(int inWidth, int inHeight, Image& target)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.target = &target;
  s.across = TapsFor(inWidth, target.width);
  s.down = TapsFor(inHeight, target.height);
  s.rowSamples = static_cast<std::size_t>(inWidth) * target.channels;
  s.column.resize(s.rowSamples);
  if (target.channels == 3) s.padded.resize(static_cast<std::size_t>(inWidth));
  if (!s.down.lobeFirst.empty()) {
    s.low.resize(s.rowSamples);
    s.high.resize(s.rowSamples);
  }
  s.recent.resize(static_cast<std::size_t>(s.down.stride) * s.rowSamples);
}

RowResampler::~RowResampler() = default;

void RowResampler::AddRow(const std::uint8_t* row) {
  State& s = *state_;
  {
    float* __restrict slot =
        s.recent.data() + static_cast<std::size_t>(s.rowsIn % s.down.stride) * s.rowSamples;
    const std::uint8_t* __restrict in = row;
    for (std::size_t i = 0; i < s.rowSamples; ++i) slot[i] = in[i];
  }
  // An output row is made as soon as its last input row is in; its first is then at most
  // down.stride rows back, all of them still in `recent`.
  while (s.rowsOut < s.target->height &&
         s.down.start[s.rowsOut] + s.down.count[s.rowsOut] - 1 <= s.rowsIn) {
    if (s.target->channels == 3) {
      s.EmitRow<3>(s.rowsOut);
    } else {
      s.EmitRow<1>(s.rowsOut);
    }
    ++s.rowsOut;
  }
  ++s.rowsIn;
}

Result<Image> Resample(const Image& source, int width, int height) {
  if (width < 1 || height < 1) {
    return Error{
        "", "",
        "the copy would be " + std::to_string(width) + " x " + std::to_string(height) + " pixels"};
  }
  if (source.empty() || source.width < 1 || source.height < 1) {
    return Error{"", "", "there is no picture to resample"};
  }
  if (source.channels != 1 && source.channels != 3) {
    return Error{"", "", "only grey and RGB pictures can be resampled"};
  }
  Image target = WithFactsOf(source, width, height);
  RowResampler resampler(source.width, source.height, target);
  for (int y = 0; y < source.height; ++y) resampler.AddRow(source.row(y));
  return target;
}

}  // namespace lumetry::imaging
