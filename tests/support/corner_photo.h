// The photo that tells turns apart: grey, with a solid block of its own colour in each corner
// (red top-left, green top-right, blue bottom-left, white bottom-right), large enough to survive
// resampling. A left turn and a right turn give the same size; the top-left colour does not.
// Free of any test framework, so that the GoogleTest and the Qt tests share it.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace lumetry::testing {

inline constexpr std::uint8_t kRed[] = {255, 0, 0};
inline constexpr std::uint8_t kGreen[] = {0, 255, 0};
inline constexpr std::uint8_t kBlue[] = {0, 0, 255};
inline constexpr std::uint8_t kWhite[] = {255, 255, 255};

// The photo at width x height as JPEG bytes. A failed encode ends the test program.
std::vector<std::uint8_t> CornerPhoto(int width, int height);

// Which of the four corner colours the pixel near (fx, fy) of the picture is closest to, where
// fx and fy run from 0 (left, top) to 1 (right, bottom).
const std::uint8_t* CornerColour(const imaging::Image& image, double fx, double fy);

// "red", "green", "blue" or "white", for messages.
const char* ColourName(const std::uint8_t* colour);

}  // namespace lumetry::testing
