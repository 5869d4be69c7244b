// Colour checks shared by the colour tests and bench/compare.sh: profiles no Debian package
// ships, LittleCMS converting a whole picture to sRGB as a reference, CMYK JPEGs as Photoshop
// writes them, and CIEDE2000 between two sRGB pictures. No GoogleTest here: the benchmark tools
// link it too.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace lumetry::testing {

using Bytes = std::vector<std::uint8_t>;

// `profile` saved to bytes under `description`; the profile is closed.
Bytes SavedProfile(cmsHPROFILE profile, const char* description);

// Display P3: the P3 primaries, D65 white and sRGB's curve.
Bytes DisplayP3Profile();

// sRGB's curve on grey: what a grey picture without a profile is shown as. The caller closes it.
cmsHPROFILE NewSrgbGreyProfile();

// LittleCMS converting `samples` (width x height, laid out as `format` says) whole to sRGB
// (`channels` 3) or sRGB grey (1): perceptual where the profile has a table for it, relative
// colorimetric with black-point compensation where it has only a matrix. Nothing when the
// profile cannot be used.
std::optional<imaging::Image> ConvertedToSrgb(const void* samples, cmsUInt32Number format,
                                              const Bytes& profile, int width, int height,
                                              int channels);

// A CMYK JPEG at quality 95 as Photoshop writes one: an Adobe marker and every sample inverted
// (0 = full ink). `inks` holds width x height x 4 ink amounts, 0 (none) to 255. The profile is
// embedded when given.
Bytes CmykJpeg(const std::vector<std::uint8_t>& inks, int width, int height, const Bytes& profile);

// A JPEG's samples as stored, before any colour conversion: CMYK as four channels (still
// inverted where `adobeInverted` says so), YCbCr as RGB, grey as one channel.
struct StoredJpeg {
  int width = 0;
  int height = 0;
  int channels = 0;
  bool adobeInverted = false;
  std::vector<std::uint8_t> samples;
  Bytes profile;
};
std::optional<StoredJpeg> ReadStoredJpeg(const Bytes& jpeg);

// The mean and 99th percentile of CIEDE2000 between two sRGB (or sRGB grey) pictures of the same
// size, pixel by pixel. Nothing when their sizes or channels differ.
struct ColourDifference {
  double mean = 0;
  double p99 = 0;
};
std::optional<ColourDifference> DeltaE2000(const imaging::Image& a, const imaging::Image& b);

}  // namespace lumetry::testing
