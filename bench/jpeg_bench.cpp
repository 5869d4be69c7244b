// The hot paths of making the copies: decoding and reducing one large JPEG (whole, or shrunk to
// the medium size as it decodes), resampling a reduced decode to the medium size, encoding the
// medium copy, and all of MakeRenditions for one photo.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gallery/copies/renditions.h"
#include "imaging/image.h"

namespace {

using namespace lumetry;

const std::string kLargePhoto = std::string(LUMETRY_TEST_PHOTOS) + "/Kleiber_by_Lukas_Baubkus.jpg";
const std::string kProgressivePhoto =
    std::string(LUMETRY_TEST_PHOTOS) + "/Bridge_by_Sander_Klootwijk.jpg";

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes the photo as the copies ask for it: at least `range(0)` pixels on both sides
// (0 = full size).
void BM_DecodeJpeg(benchmark::State& state, const std::string& path) {
  const auto bytes = ReadAll(path);
  imaging::LoadOptions options;
  options.minReducedWidth = static_cast<int>(state.range(0));
  options.minReducedHeight = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto image = imaging::DecodeImage(bytes, options);
    if (!image) state.SkipWithError(image.error().Message().c_str());
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK_CAPTURE(BM_DecodeJpeg, baseline_20mp, kLargePhoto)
    ->Arg(0)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeJpeg, progressive_11mp, kProgressivePhoto)
    ->Arg(0)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);

// Decoding and shrinking to the medium size in one pass, as the medium copy is made.
void BM_LoadMedium(benchmark::State& state, const std::string& path) {
  imaging::LoadOptions options;
  options.minReducedWidth = 625;  // the headroom MakeRenditions asks for at 500
  options.minReducedHeight = 625;
  const imaging::CopySizeRule sizeFor = [](int width, int height) {
    return CopySize(static_cast<unsigned>(width), static_cast<unsigned>(height), 500);
  };
  for (auto _ : state) {
    auto image = imaging::LoadImageResampled(path, options, sizeFor);
    if (!image) state.SkipWithError(image.error().Message().c_str());
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK_CAPTURE(BM_LoadMedium, baseline_20mp, kLargePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadMedium, progressive_11mp, kProgressivePhoto)
    ->Unit(benchmark::kMillisecond);

imaging::Image ReducedPhoto() {
  imaging::LoadOptions options;
  options.minReducedWidth = 500;
  options.minReducedHeight = 500;
  return *imaging::LoadImage(kLargePhoto, options);
}

void BM_ResampleToMedium(benchmark::State& state) {
  const imaging::Image photo = ReducedPhoto();
  const auto [width, height] = CopySize(photo.sourceWidth, photo.sourceHeight, 500);
  for (auto _ : state) benchmark::DoNotOptimize(imaging::Resample(photo, width, height));
  state.SetItemsProcessed(state.iterations() * photo.width * photo.height);
}
BENCHMARK(BM_ResampleToMedium)->Unit(benchmark::kMillisecond);

void BM_EncodeMedium(benchmark::State& state) {
  const imaging::Image photo = ReducedPhoto();
  const auto [width, height] = CopySize(photo.sourceWidth, photo.sourceHeight, 500);
  const imaging::Image medium = *imaging::Resample(photo, width, height);
  for (auto _ : state) benchmark::DoNotOptimize(imaging::EncodeJpeg(medium, 95));
}
BENCHMARK(BM_EncodeMedium)->Unit(benchmark::kMillisecond);

// The whole job for one photo: load, medium copy, small copy, both written.
void BM_MakeRenditions(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lumetry-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "medium");
  fs::create_directories(dir / "small");
  fs::copy_file(kLargePhoto, dir / "photo.jpg", fs::copy_options::overwrite_existing);
  for (auto _ : state) {
    const RenditionOutcome outcome = MakeRenditions(dir.string(), "photo.jpg", {}, {});
    if (!outcome.problems.empty()) state.SkipWithError(outcome.problems[0].Message().c_str());
    state.PauseTiming();
    fs::remove(dir / "medium" / "photo.jpg");
    fs::remove(dir / "small" / "photo.jpg");
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_MakeRenditions)->Unit(benchmark::kMillisecond);

}  // namespace
