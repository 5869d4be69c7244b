// Placeholder until resampling, turns and encoding are written.
#include "imaging/image.h"

namespace lumetry::imaging {

Result<Image> Resample(const Image&, int, int) { return Error{"", "", "not available yet"}; }
Image RotateLeft(const Image& source) { return source; }
Image RotateRight(const Image& source) { return source; }
Result<std::vector<std::uint8_t>> EncodeJpeg(const Image&, int) {
  return Error{"", "", "not available yet"};
}
}  // namespace lumetry::imaging
