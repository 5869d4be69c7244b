/*
 * Makes a grey JPEG with a known colour in each corner, and tells which of those colours a decoded
 * picture shows at a given spot. CornerColour hands back a pointer to one of the shared colour
 * arrays, and ColourName recognises a colour by that address, so a copy of the same three values
 * is named "none".
 */
#include "support/corner_photo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lumetry::testing {

std::vector<std::uint8_t> CornerPhoto(int width, int height) {
  imaging::Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.assign(image.rowBytes() * height, 128);
  // Rounding down keeps the blocks apart: a width of 100 gives 33, so the left block covers
  // columns 0 to 32 and the right one 67 to 99. A side under 3 pixels gets no blocks.
  const int bw = width / 3;
  const int bh = height / 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool left = x < bw, right = x >= width - bw, top = y < bh, bottom = y >= height - bh;
      const std::uint8_t* colour = top && left       ? kRed
                                   : top && right    ? kGreen
                                   : bottom && left  ? kBlue
                                   : bottom && right ? kWhite
                                                     : nullptr;
      if (colour) std::copy(colour, colour + 3, image.row(y) + x * 3);
    }
  }
  auto bytes = imaging::EncodeJpeg(image, 95);
  if (!bytes) {
    // Every test that uses the photo would fail later for a reason hard to trace back here.
    std::fprintf(stderr, "CornerPhoto: %s\n", bytes.error().Message().c_str());
    std::abort();
  }
  return *bytes;
}

const std::uint8_t* CornerColour(const imaging::Image& image, double fx, double fy) {
  // Scaling by width - 1 puts fx = 1 on the last column, not past it.
  const int x = static_cast<int>(fx * (image.width - 1));
  const int y = static_cast<int>(fy * (image.height - 1));
  const std::uint8_t* p = image.row(y) + x * 3;
  const std::uint8_t* best = nullptr;
  int bestDistance = 1 << 30;
  for (const std::uint8_t* colour : {kRed, kGreen, kBlue, kWhite}) {
    int distance = 0;
    for (int c = 0; c < 3; ++c) distance += std::abs(p[c] - colour[c]);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = colour;
    }
  }
  return best;
}

const char* ColourName(const std::uint8_t* colour) {
  return colour == kRed     ? "red"
         : colour == kGreen ? "green"
         : colour == kBlue  ? "blue"
         : colour == kWhite ? "white"
                            : "none";
}

}  // namespace lumetry::testing
