// lumetry-psnr PHOTO COPY...: how close each medium copy of PHOTO is to a high-quality
// reduction of it. The reference is the full-size decode resized with a Lanczos-3 filter to
// each copy's own size (so copies sized slightly differently by other tools are judged fairly);
// the figure is the PSNR over all RGB samples, in dB. Prints one line per copy.
#include <cmath>
#include <cstdio>
#include <vector>

#include "imaging/image.h"
#include "reference.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PHOTO COPY...\n", argv[0]);
    return 2;
  }
  auto photo = lumetry::imaging::LoadImage(argv[1]);
  if (!photo) {
    std::fprintf(stderr, "%s\n", photo.error().Message().c_str());
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    auto copy = lumetry::imaging::LoadImage(argv[i]);
    if (!copy || copy->channels != photo->channels) {
      std::fprintf(stderr, "%s: cannot compare\n", argv[i]);
      status = 1;
      continue;
    }
    const std::vector<double> reference =
        lumetry::bench::LanczosReference(*photo, copy->width, copy->height);
    double squared = 0;
    for (std::size_t k = 0; k < reference.size(); ++k) {
      const double d = reference[k] - std::round(copy->pixels[k]);
      squared += d * d;
    }
    const double mse = squared / static_cast<double>(reference.size());
    std::printf("%s\t%dx%d\t%.2f\n", argv[i], copy->width, copy->height,
                mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0);
  }
  return status;
}
