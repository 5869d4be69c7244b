// What reading a photo's title, caption, date and exposure costs, against what making its
// copies costs: ReadPhotoText (Exiv2) over the bytes already in memory, for a camera-size test
// photo with and without metadata, and ReadPhotoMetadata, which also gives the EXIF facts the
// decoder is handed, beside decoding and reducing the same photo to its medium copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "imaging/image.h"
#include "imaging/metadata/photo_text.h"

namespace {

std::vector<std::uint8_t> Photo(const char* name) {
  // The build's test photos, or those in $LUMETRY_TEST_PHOTOS.
  const char* folder = std::getenv("LUMETRY_TEST_PHOTOS");
  auto bytes = lumetry::ReadRegularFile(
      std::string(folder ? folder : LUMETRY_TEST_PHOTOS) + "/" + name, 1 << 30, "photo");
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().Message().c_str());
    std::abort();
  }
  return *bytes;
}

// Storm_exif8.jpg carries EXIF (an orientation among it); Dune.jpg none.
void BM_ReadPhotoText(benchmark::State& state, const char* name) {
  const std::vector<std::uint8_t> bytes = Photo(name);
  for (auto _ : state) benchmark::DoNotOptimize(lumetry::imaging::ReadPhotoText(bytes));
}
BENCHMARK_CAPTURE(BM_ReadPhotoText, with_exif, "Storm_exif8.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadPhotoText, without, "Dune.jpg")->Unit(benchmark::kMicrosecond);

// The same read as a run makes it before the decode, with the EXIF facts the decoder is handed.
void BM_ReadPhotoMetadata(benchmark::State& state, const char* name) {
  const std::vector<std::uint8_t> bytes = Photo(name);
  for (auto _ : state) benchmark::DoNotOptimize(lumetry::imaging::ReadPhotoMetadata(bytes));
}
BENCHMARK_CAPTURE(BM_ReadPhotoMetadata, with_exif, "Storm_exif8.jpg")
    ->Unit(benchmark::kMicrosecond);

void BM_DecodeToMedium(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Photo("Storm_exif8.jpg");
  lumetry::imaging::LoadOptions options;
  for (auto _ : state) {
    auto image = lumetry::imaging::DecodeImageResampled(
        bytes, "Storm_exif8.jpg", options, [](int width, int height) {
          return width >= height ? std::pair(500, 500 * height / width)
                                 : std::pair(500 * width / height, 500);
        });
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_DecodeToMedium)->Unit(benchmark::kMicrosecond);

}  // namespace
