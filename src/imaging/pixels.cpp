/*
 * Blends alpha over white, allocates pictures, reduces grey RGB to one channel and turns pictures
 * upright. Samples are interleaved, rows following each other without gaps. RgbToGrey checks the
 * channel count but not the colours, so IsGrey must be asked first. Functions that change an Image
 * update its pixels and the fields describing them together.
 */
#include "imaging/pixels.h"

#include <utility>

namespace lumetry::imaging {

void CompositeOverWhite(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels,
                        int colours) {
  // With 3 colours, reading advances 4 bytes and writing 3: in place, pixel 1 comes from bytes 4
  // to 7 and goes to 3 to 5, so going forwards never overwrites unread input.
  const std::size_t step = static_cast<std::size_t>(colours) + 1;
  for (std::size_t i = 0; i < pixels; ++i, from += step, to += colours) {
    const std::uint8_t alpha = from[colours];
    for (int c = 0; c < colours; ++c) to[c] = OverWhite(from[c], alpha);
  }
}

Image NewImage(int width, int height, int channels) {
  Image image;
  image.width = image.sourceWidth = width;
  image.height = image.sourceHeight = height;
  image.channels = channels;
  // The cast comes first so that the product is taken in std::size_t: 50,000 x 50,000 would
  // overflow a 32-bit int.
  image.pixels.resize(static_cast<std::size_t>(width) * height * channels);
  return image;
}

bool IsGrey(const Image& image) {
  if (image.channels != 3) return image.channels == 1;
  const std::uint8_t* p = image.pixels.data();
  const std::uint8_t* end = p + image.pixels.size();
  for (; p != end; p += 3) {
    if (p[0] != p[1] || p[0] != p[2]) return false;
  }
  return true;
}

void RgbToGrey(Image& image) {
  if (image.channels != 3) return;
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::uint8_t* p = image.pixels.data();
  // The read at i * 3 is never behind the write at i, so rising order loses nothing.
  for (std::size_t i = 0; i < count; ++i) p[i] = p[i * 3];
  image.pixels.resize(count);
  image.pixels.shrink_to_fit();
  image.channels = 1;
}

void ApplyOrientation(Image& image, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const int w = image.width, h = image.height, n = image.channels;
  const bool swap = orientation >= 5;
  const int outW = swap ? h : w, outH = swap ? w : h;
  std::vector<std::uint8_t> out(image.pixels.size());
  // For each stored pixel (x, y), where it lands in the upright picture.
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = image.row(y);
    for (int x = 0; x < w; ++x, src += n) {
      int ux = x, uy = y;
      switch (orientation) {
        case 2:
          ux = w - 1 - x;
          break;  // mirrored left-right
        case 3:
          ux = w - 1 - x;
          uy = h - 1 - y;
          break;  // upside down
        case 4:
          uy = h - 1 - y;
          break;  // mirrored top-bottom
        case 5:
          ux = y;
          uy = x;
          break;  // transposed
        case 6:
          ux = h - 1 - y;
          uy = x;
          break;  // needs a clockwise turn
        case 7:
          ux = h - 1 - y;
          uy = w - 1 - x;
          break;  // transversed
        case 8:
          ux = y;
          uy = w - 1 - x;
          break;  // needs a counter-clockwise turn
      }
      // Orientation 6 on a 3 x 2 picture: outW is 2, and stored (0, 0) lands at (1, 0), the top
      // right corner.
      std::uint8_t* dst = out.data() + (static_cast<std::size_t>(uy) * outW + ux) * n;
      for (int c = 0; c < n; ++c) dst[c] = src[c];
    }
  }
  image.pixels = std::move(out);
  image.width = outW;
  image.height = outH;
  if (swap) std::swap(image.sourceWidth, image.sourceHeight);
}

}  // namespace lumetry::imaging
