/*
 * Builds an upright or turned copy of a picture by walking the source pixels in a different order.
 * The orientation is reduced to a start index and two steps, and one copying loop then serves
 * every case. The quarter-turn functions at the end are the same walk with a fixed orientation.
 */
#include <cstring>

#include "imaging/orientation.h"

namespace lumetry::imaging {

Image Reorient(const Image& source, Orientation orientation) {
  const int o = static_cast<int>(orientation);
  // Values outside 2 to 8 and empty pictures come back as a plain copy, so the arithmetic below
  // always has pixels to index.
  if (o < 2 || o > 8 || source.empty()) return source;

  const bool swap = SwapsSides(orientation);
  Image out;
  out.width = swap ? source.height : source.width;
  out.height = swap ? source.width : source.height;
  out.channels = source.channels;
  out.sourceWidth = swap ? source.sourceHeight : source.sourceWidth;
  out.sourceHeight = swap ? source.sourceWidth : source.sourceHeight;
  out.dotsPerInch = source.dotsPerInch;
  out.iccProfile = source.iccProfile;
  out.damage = source.damage;
  out.pixels.resize(out.rowBytes() * static_cast<std::size_t>(out.height));

  // Each output pixel (x, y) reads source pixel origin + x * stepX + y * stepY, in pixels. The
  // source is w x h; for the side-swapping cases the output's x walks down source columns.
  const std::ptrdiff_t w = source.width;
  // Signed, because the steps can be negative.
  const std::ptrdiff_t h = source.height;
  std::ptrdiff_t origin = 0;
  std::ptrdiff_t stepX = 1;
  std::ptrdiff_t stepY = w;
  switch (orientation) {
    case Orientation::kMirrored:
      origin = w - 1;
      stepX = -1;
      stepY = w;
      break;
    case Orientation::kUpsideDown:
      origin = w * h - 1;
      stepX = -1;
      stepY = -w;
      break;
    case Orientation::kMirroredUpsideDown:
      origin = w * (h - 1);
      stepX = 1;
      stepY = -w;
      break;
    case Orientation::kTransposed:
      origin = 0;
      stepX = w;
      stepY = 1;
      break;
    case Orientation::kTurnedLeft:
      origin = w * (h - 1);
      stepX = -w;
      stepY = 1;
      break;
    case Orientation::kTransverse:
      origin = w * h - 1;
      stepX = -w;
      stepY = -1;
      break;
    case Orientation::kTurnedRight:
      // For a 3 x 2 source the origin is 2 and the steps 3 and -1, so the output rows read pixels
      // 2 5, 1 4 and 0 3: a quarter turn anticlockwise.
      origin = w - 1;
      stepX = w;
      stepY = -1;
      break;
    case Orientation::kUpright:
      break;
  }

  const int channels = source.channels;
  const std::uint8_t* in = source.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  for (int y = 0; y < out.height; ++y) {
    // Recomputed for each row, while dst runs on across rows, so output rows are packed without
    // padding.
    std::ptrdiff_t at = origin + y * stepY;
    if (channels == 3) {
      for (int x = 0; x < out.width; ++x, at += stepX, dst += 3) {
        const std::uint8_t* p = in + at * 3;
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
      }
    } else if (channels == 1) {
      for (int x = 0; x < out.width; ++x, at += stepX) *dst++ = in[at];
    } else {
      for (int x = 0; x < out.width; ++x, at += stepX, dst += channels) {
        std::memcpy(dst, in + at * channels, static_cast<std::size_t>(channels));
      }
    }
  }
  return out;
}

// The orientation says how the stored picture lies and Reorient undoes it, hence the opposite
// name.
Image RotateLeft(const Image& source) { return Reorient(source, Orientation::kTurnedRight); }
Image RotateRight(const Image& source) { return Reorient(source, Orientation::kTurnedLeft); }

}  // namespace lumetry::imaging
