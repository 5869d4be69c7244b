/*
 * Flattens alpha, allocates pictures and shrinks grey RGB to one channel. NewImage sets only size
 * and channels, whereas WithFactsOf also copies what another picture says about the photo; both
 * leave zeroed pixels for the caller to fill. IsGrey must come before RgbToGrey, which does not
 * compare the colours itself.
 */
#include "imaging/pixels/pixels.h"

#include <utility>

namespace lumetry::imaging {

void CompositeOverWhite(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels,
                        int colours) {
  const std::size_t step = static_cast<std::size_t>(colours) + 1;
  for (std::size_t i = 0; i < pixels; ++i, from += step, to += colours) {
    const std::uint8_t alpha = from[colours];
    // Alpha 255 keeps the sample and 0 gives 255; a sample of 100 at alpha 128 becomes 177.
    for (int c = 0; c < colours; ++c) to[c] = OverWhite(from[c], alpha);
  }
}

Image NewImage(int width, int height, int channels) {
  Image image;
  image.width = image.sourceWidth = width;
  image.height = image.sourceHeight = height;
  image.channels = channels;
  image.pixels.resize(static_cast<std::size_t>(width) * height * channels);
  return image;
}

Image WithFactsOf(const Image& source, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = source.channels;
  // Not set from width and height: a 400-wide copy of a 4000-wide photo still reports 4000.
  image.sourceWidth = source.sourceWidth;
  image.sourceHeight = source.sourceHeight;
  image.orientation = source.orientation;
  image.dotsPerInch = source.dotsPerInch;
  image.iccProfile = source.iccProfile;
  image.exifAdobeRgb = source.exifAdobeRgb;
  image.convertedFrom = source.convertedFrom;
  image.colourProblem = source.colourProblem;
  image.damage = source.damage;
  image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(height));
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
  for (std::size_t i = 0; i < count; ++i) p[i] = p[i * 3];
  image.pixels.resize(count);
  // Shrinking the size alone keeps the old capacity; this asks for the freed two thirds back.
  image.pixels.shrink_to_fit();
  image.channels = 1;
}

}  // namespace lumetry::imaging
