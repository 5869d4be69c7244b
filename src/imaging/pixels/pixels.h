// Pixel conversions the decoders share: alpha over white, 16 to 8 bits, grey detection and the
// eight orientations. Internal to the image layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/text.h"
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

// A new picture of width x height with the channels of `source` and everything it says about
// the photo: full size, orientation, resolution, profile, colour notes and damage. Its pixels
// are allocated, not copied. Every operation that makes a picture from another starts here, so
// that a fact added to Image is carried through all of them.
Image WithFactsOf(const Image& source, int width, int height);

// True when every pixel of an RGB image has equal red, green and blue.
bool IsGrey(const Image& image);

// Keeps only the first sample of each RGB pixel, in place. Only for images IsGrey accepts.
void RgbToGrey(Image& image);

// An error of a decoder, without path ("what" is filled in by the loader).
inline Error DecodeError(std::string cause, ErrorKind kind = ErrorKind::kOther) {
  return Error{"", "", std::move(cause), kind};
}

// The one error of a decode that a stop request ended, whichever codec was at work. The caller
// that asked for the stop words it for the user (a run says the run was cancelled).
inline Error CancelledError() { return DecodeError("cancelled", ErrorKind::kCancelled); }

// No codec accepts the file. Reports and scripts match on the text up to the parenthesis; the
// first bytes found tell the owner what the file is instead (an HTML page, a text file, a
// format we do not read): "Decode: Unknown or wrong format (starts with 3C 21 44 4F)".
inline Error UnknownFormatError(std::span<const std::uint8_t> data) {
  std::string cause = "Decode: Unknown or wrong format";
  if (data.empty()) {
    cause += " (the file is empty)";
  } else {
    cause += " (starts with";
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) {
      cause += ' ';
      AppendHexByte(cause, data[i]);
    }
    cause += ')';
  }
  return DecodeError(cause, ErrorKind::kUnknownFormat);
}

// A library refused to allocate for the picture (its own limits, or ours through its allocator).
inline Error TooMuchMemoryError() {
  return DecodeError("the picture would need too much memory", ErrorKind::kTooLarge);
}

// "3,003": counts in messages, grouped by thousands so a reader sees their size at a glance.
inline std::string GroupedCount(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Rows decoded between two looks at the stop token: cheap next to the rows, and often enough
// that a stop ends even a very wide picture's decode within a fraction of a second.
constexpr int kRowsPerStopCheck = 256;

}  // namespace lumetry::imaging
