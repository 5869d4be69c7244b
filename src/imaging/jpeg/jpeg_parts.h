// The parts of a JPEG file read without libjpeg: its markers (scans counted and chosen by a walk
// over the segments) and its EXIF block. Internal to the image layer; jpeg.cpp decodes with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imaging/image.h"

namespace lumetry::imaging {

// More scans than any encoder writes: libjpeg's standard progression has 10 (6 for grey), the
// scan optimisers of other encoders a few dozen at most, and libjpeg-turbo's own fuzz targets
// give up at 500. Each scan passes over every block of the picture, so a file that repeats a
// tiny scan thousands of times costs minutes of CPU in a few hundred kilobytes; 500 keeps a
// wide margin over real files and still cuts that work by an order of magnitude.
constexpr std::uint64_t kMaxScans = 500;

// The number of scans (SOS markers) up to the end of the picture.
std::uint64_t CountScans(std::span<const std::uint8_t> data);

// The stream from `firstScanData` on without the scans that hold only AC terms of component
// `luma`, for a progressive photo decoded at 1/8; nothing when the file is not laid out as
// expected.
std::optional<std::vector<std::uint8_t>> WithoutLumaAc(std::span<const std::uint8_t> data,
                                                       std::size_t firstScanData, int luma);

// The facts (image.h) of an APP1 block ("Exif\0\0" and a TIFF header); defaults where it is not
// one.
ExifFacts ReadExif(std::span<const std::uint8_t> block);

}  // namespace lumetry::imaging
