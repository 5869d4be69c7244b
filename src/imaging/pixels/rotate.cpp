#include <cstring>
#include <utility>

#include "imaging/pixels/orientation.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

// How output pixel (x, y) finds its source pixel: origin + x * stepX + y * stepY, counted in
// pixels of the w x h source. For the side-swapping cases the output's x walks down source
// columns.
struct Walk {
  std::ptrdiff_t origin;
  std::ptrdiff_t stepX;
  std::ptrdiff_t stepY;
};

Walk WalkFor(Orientation orientation, std::ptrdiff_t w, std::ptrdiff_t h) {
  switch (orientation) {
    case Orientation::kMirrored:
      return {w - 1, -1, w};
    case Orientation::kUpsideDown:
      return {w * h - 1, -1, -w};
    case Orientation::kMirroredUpsideDown:
      return {w * (h - 1), 1, -w};
    case Orientation::kTransposed:
      return {0, w, 1};
    case Orientation::kTurnedLeft:
      return {w * (h - 1), -w, 1};
    case Orientation::kTransverse:
      return {w * h - 1, -w, -1};
    case Orientation::kTurnedRight:
      return {w - 1, w, -1};
    case Orientation::kUpright:
      break;
  }
  return {0, 1, w};
}

// Fills `out` (its size and pixels set) from `source` along `walk`.
void CopyAlong(const Image& source, const Walk& walk, Image& out) {
  const int channels = source.channels;
  const std::uint8_t* in = source.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  for (int y = 0; y < out.height; ++y) {
    std::ptrdiff_t at = walk.origin + y * walk.stepY;
    if (channels == 3) {
      for (int x = 0; x < out.width; ++x, at += walk.stepX, dst += 3) {
        const std::uint8_t* p = in + at * 3;
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
      }
    } else if (channels == 1) {
      for (int x = 0; x < out.width; ++x, at += walk.stepX) *dst++ = in[at];
    } else {
      for (int x = 0; x < out.width; ++x, at += walk.stepX, dst += channels) {
        std::memcpy(dst, in + at * channels, static_cast<std::size_t>(channels));
      }
    }
  }
}

}  // namespace

Image Reorient(const Image& source, Orientation orientation) {
  const int o = static_cast<int>(orientation);
  if (o < 2 || o > 8 || source.empty()) return source;

  const bool swap = SwapsSides(orientation);
  Image out =
      WithFactsOf(source, swap ? source.height : source.width, swap ? source.width : source.height);
  if (swap) std::swap(out.sourceWidth, out.sourceHeight);
  CopyAlong(source, WalkFor(orientation, source.width, source.height), out);
  return out;
}

Image RotateLeft(const Image& source) { return Reorient(source, Orientation::kTurnedRight); }
Image RotateRight(const Image& source) { return Reorient(source, Orientation::kTurnedLeft); }

}  // namespace lumetry::imaging
