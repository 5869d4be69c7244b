// Pixel conversions the decoders share: alpha over white, 16 to 8 bits, grey detection and the
// eight orientations. Internal to the image layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/image.h"

namespace lumetry::imaging {

// Blends one straight (not premultiplied) sample over white, rounding to nearest.
inline std::uint8_t OverWhite(std::uint8_t value, std::uint8_t alpha) {
  const unsigned mixed = value * alpha + 255u * (255u - alpha);
  return static_cast<std::uint8_t>((mixed + 127u) / 255u);
}

// Turns `pixels` interleaved pixels of `colours` samples plus one straight alpha sample into
// `colours` samples each, blended over white. Works in place (to may equal from): every pixel
// is written at or before the place it was read from.
void CompositeOverWhite(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels,
                        int colours);

// Allocates an Image of the given size, its sourceWidth/sourceHeight set to the same size.
// The caller has checked the size against the budget.
Image NewImage(int width, int height, int channels);

// True when every pixel of an RGB image has equal red, green and blue.
bool IsGrey(const Image& image);

// Keeps only the first sample of each RGB pixel, in place. Only for images IsGrey accepts.
void RgbToGrey(Image& image);

// An error of a decoder, without path ("what" is filled in by the loader).
inline Error DecodeError(std::string cause, ErrorKind kind = ErrorKind::kOther) {
  return Error{"", "", std::move(cause), kind};
}

inline Error CancelledError() { return DecodeError("cancelled", ErrorKind::kCancelled); }

// A library refused to allocate for the picture (its own limits, or ours through its allocator).
inline Error TooMuchMemoryError() {
  return DecodeError("the picture would need too much memory", ErrorKind::kTooLarge);
}

// Rows decoded between two looks at the stop token.
constexpr int kRowsPerStopCheck = 256;

}  // namespace lumetry::imaging
