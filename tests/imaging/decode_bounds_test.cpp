// Files built to cost a decoder minutes of CPU in a few kilobytes are refused quickly with a
// reason, and every decode stops once it has used up its budget; real photos never come near
// either bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

using lumetry::testing::ReadFile;
using lumetry::testing::TestData;
using Bytes = std::vector<std::uint8_t>;

using lumetry::testing::MillionIdatChunks;
using lumetry::testing::MillionsOfStrips;
using lumetry::testing::RepeatedScans;

struct HostileCase {
  std::string_view name;
  std::function<Bytes()> build;
  std::string_view cause;
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, IsRefusedWithItsReason) {
  const HostileCase& c = GetParam();
  lumetry::testing::TempDir dir;
  const std::string path = dir / "hostile";
  const Bytes bytes = c.build();
  lumetry::testing::WriteFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  const auto third = [](int width, int height) {
    return std::pair(std::max(width / 3, 1), std::max(height / 3, 1));
  };
  for (const auto& outcome : {LoadImage(path), LoadImageResampled(path, {}, third)}) {
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().cause, c.cause);
    EXPECT_EQ(outcome.error().path, path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, HostileFile,
    ::testing::Values(
        HostileCase{"jpeg_repeated_scan", [] { return RepeatedScans(3000); },
                    "too many scans (3,010): not a real photo"},
        HostileCase{"png_million_idat_chunks", MillionIdatChunks,
                    "the PNG is split into too many chunks (1,000,003 for a 16 x 16 picture): "
                    "not a real picture"},
        HostileCase{"tiff_millions_of_strips", MillionsOfStrips,
                    "the TIFF is cut into too many strips (1,500,000): not a real picture"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeBounds, ScansWithinTheBoundStillDecode) {
  // A bogus progression libjpeg gets past (one scan repeated) is no reason to refuse a file
  // below the bound: the count alone decides.
  const Bytes jpeg = RepeatedScans(20);
  const auto image = DecodeImage(jpeg);
  ASSERT_TRUE(image.ok()) << image.error().Message();
  EXPECT_EQ(image->width, 227);
}

// One file per codec family that looks at the watch inside its work, or right after its one
// library call.
class DecodeBudget : public ::testing::TestWithParam<std::string_view> {};

TEST_P(DecodeBudget, SpentBudgetStopsTheDecode) {
  const std::string path = TestData(GetParam());
  LoadOptions options;
  options.decodeBudget = std::chrono::nanoseconds(1);
  const auto tight = LoadImage(path, options);
  ASSERT_FALSE(tight.ok());
  EXPECT_EQ(tight.error().cause, "takes too long to decode");
  EXPECT_EQ(tight.error().kind, ErrorKind::kTooSlow);
  // The budget derived from the pixel count lets the same file through.
  const auto automatic = LoadImage(path);
  EXPECT_TRUE(automatic.ok()) << automatic.error().Message();
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, DecodeBudget,
    ::testing::Values("formats/jpeg/testorig-progressive.jpg", "formats/png/basi6a08.png",
                      "formats/gif/transparent.gif", "formats/tiff/quad-tile.jpg.tiff",
                      "formats/mng/dispose_bgnd.mng", "formats/jp2/test-card-lossy-tiled.jp2",
                      "formats/webp/hopper.webp", "formats/heif/example.heic",
                      "formats/bmp/rgba32.bmp", "formats/pnm/hopper_8bit_plain.pgm"));

}  // namespace
}  // namespace lumetry::imaging
