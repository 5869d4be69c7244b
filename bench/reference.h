// The yardstick the benchmark tools judge copies by: the full picture reduced with a Lanczos-3
// filter to the copy's own size, so that copies sized slightly differently by other tools are
// judged fairly.
#pragma once

#include <vector>

#include "imaging/image.h"

namespace lumetry::bench {

// `photo` reduced to width x height: width * channels samples a row, unrounded, 0 to 255.
std::vector<double> LanczosReference(const imaging::Image& photo, int width, int height);

}  // namespace lumetry::bench
