// Resampling to an exact size, one axis at a time: every output sample of an axis is a weighted
// sum of a short run of input samples, with the runs and weights worked out once per axis.
// Shrinking an axis averages the input area each output sample covers (edge samples weighted by
// the part covered); enlarging an axis is linear between the two nearest samples. Splitting
// this way costs a few operations per input sample, which keeps the medium copy of a
// 20-megapixel photo cheap once the decoder has done its DCT reduction.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/pixels.h"
#include "imaging/resampler.h"

namespace lumetry::imaging {
namespace {

// The weights of one axis. Output sample i reads `count[i]` input samples starting at
// `start[i]`, with weights weight[i * stride ...].
struct AxisTaps {
  std::vector<int> start;
  std::vector<int> count;
  std::vector<float> weight;
  int stride = 0;
};

// Each output sample covers [i * S / D, (i + 1) * S / D) of the input; an input sample counts by
// the length of its overlap with that span.
AxisTaps AreaTaps(int inSize, int outSize) {
  AxisTaps taps;
  const double scale = static_cast<double>(inSize) / outSize;
  taps.stride = static_cast<int>(std::ceil(scale)) + 1;
  taps.start.resize(outSize);
  taps.count.resize(outSize);
  taps.weight.assign(static_cast<std::size_t>(outSize) * taps.stride, 0.0f);
  for (int i = 0; i < outSize; ++i) {
    const double from = i * scale;
    const double to = std::min((i + 1) * scale, static_cast<double>(inSize));
    const int first = static_cast<int>(from);
    int last = std::min(static_cast<int>(std::ceil(to)), inSize) - 1;
    last = std::max(last, first);
    const int n = std::min(last - first + 1, taps.stride);
    taps.start[i] = first;
    taps.count[i] = n;
    float* w = &taps.weight[static_cast<std::size_t>(i) * taps.stride];
    double sum = 0;
    for (int k = 0; k < n; ++k) {
      const double lo = std::max(from, static_cast<double>(first + k));
      const double hi = std::min(to, static_cast<double>(first + k + 1));
      const double overlap = std::max(hi - lo, 0.0);
      w[k] = static_cast<float>(overlap);
      sum += overlap;
    }
    for (int k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / sum);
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
  return outSize < inSize ? AreaTaps(inSize, outSize) : LinearTaps(inSize, outSize);
}

// One output row across: each output sample sums its taps of the row already resampled down.
template <int kChannels>
void ResampleAcross(const float* in, const AxisTaps& taps, int outWidth, std::uint8_t* out) {
  for (int x = 0; x < outWidth; ++x) {
    const float* p = in + static_cast<std::ptrdiff_t>(taps.start[x]) * kChannels;
    const float* w = &taps.weight[static_cast<std::size_t>(x) * taps.stride];
    const int n = taps.count[x];
    float sum[kChannels] = {};
    for (int k = 0; k < n; ++k, p += kChannels) {
      for (int c = 0; c < kChannels; ++c) sum[c] += w[k] * p[c];
    }
    for (int c = 0; c < kChannels; ++c) {
      const float v = sum[c] + 0.5f;
      out[x * kChannels + c] = static_cast<std::uint8_t>(v <= 0.0f     ? 0.0f
                                                         : v >= 255.0f ? 255.0f
                                                                       : v);
    }
  }
}

}  // namespace

// Down first, across second: the pass down runs over whole rows of contiguous samples, which
// the compiler vectorises, and leaves only the output rows for the pass across, whose taps
// differ from sample to sample. On a shrink that is a third of the rows or fewer.
struct RowResampler::State {
  Image* target;
  AxisTaps across;
  AxisTaps down;
  std::size_t rowSamples;
  std::vector<float> column;
  std::vector<const std::uint8_t*> recent;  // input row n at n % recent.size()
  int rowsIn = 0;
  int rowsOut = 0;

  template <int kChannels>
  void EmitRow(int y) {
    const float* w = &down.weight[static_cast<std::size_t>(y) * down.stride];
    float* sum = column.data();
    const auto kept = recent.size();
    {
      const std::uint8_t* in = recent[static_cast<std::size_t>(down.start[y]) % kept];
      const float weight = w[0];
      for (std::size_t i = 0; i < rowSamples; ++i) sum[i] = weight * in[i];
    }
    for (int k = 1; k < down.count[y]; ++k) {
      const std::uint8_t* in = recent[static_cast<std::size_t>(down.start[y] + k) % kept];
      const float weight = w[k];
      for (std::size_t i = 0; i < rowSamples; ++i) sum[i] += weight * in[i];
    }
    ResampleAcross<kChannels>(sum, across, target->width, target->row(y));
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
  s.recent.resize(static_cast<std::size_t>(s.down.stride));
}

RowResampler::~RowResampler() = default;

int RowResampler::RowsKept() const { return state_->down.stride; }

void RowResampler::AddRow(const std::uint8_t* row) {
  State& s = *state_;
  s.recent[static_cast<std::size_t>(s.rowsIn) % s.recent.size()] = row;
  // An output row is made as soon as its last input row is in; its first is then at most
  // down.stride rows back, which is what RowsKept promises to be readable.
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
