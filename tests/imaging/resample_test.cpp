// Resampling to an exact size: Lanczos-3 when shrinking, linear between neighbours when
// enlarging, checked on pictures small enough to work out by hand and on patterns that show
// aliasing and ringing.
#include <algorithm>
#include <vector>

#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

Image Picture(int width, int height, int channels, std::vector<std::uint8_t> pixels) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.sourceWidth = width;
  image.sourceHeight = height;
  image.pixels = std::move(pixels);
  return image;
}

struct Case {
  std::string_view name;
  Image source;
  int width;
  int height;
  std::vector<std::uint8_t> expected;
};

class ResampleCases : public ::testing::TestWithParam<Case> {};

TEST_P(ResampleCases, GivesHandWorkedValues) {
  const Case& c = GetParam();
  auto out = Resample(c.source, c.width, c.height);
  ASSERT_TRUE(out.ok()) << out.error().Message();
  EXPECT_EQ(out->width, c.width);
  EXPECT_EQ(out->height, c.height);
  EXPECT_EQ(out->channels, c.source.channels);
  EXPECT_EQ(out->pixels, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Resample, ResampleCases,
    ::testing::Values(
        // Channels are filtered each on its own.
        Case{"colour_channels_apart",
             Picture(2, 2, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}),
             1,
             1,
             {128, 128, 128}},
        // Two rows into one: each output is the mean of its column, the kernel being symmetric.
        Case{"rows_into_one", Picture(3, 2, 1, {10, 20, 30, 50, 60, 70}), 3, 1, {30, 40, 50}},
        // Sampled at x * W / w with no half-pixel shift; the last neighbour is clamped.
        Case{"enlarge_linear", Picture(2, 1, 1, {0, 100}), 4, 1, {0, 50, 100, 100}},
        Case{"enlarge_both_axes",
             Picture(2, 2, 1, {0, 100, 100, 200}),
             4,
             4,
             {0, 50, 100, 100, 50, 100, 150, 150, 100, 150, 200, 200, 100, 150, 200, 200}},
        Case{"same_size_copies",
             Picture(3, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
             3,
             1,
             {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // One axis shrinks while the other grows: each axis takes its own filter.
        Case{"shrink_across_grow_down", Picture(2, 1, 1, {0, 100}), 1, 2, {50, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resample, KeepsFullSizeAndMetadata) {
  Image source = Picture(4, 4, 3, std::vector<std::uint8_t>(48, 7));
  source.sourceWidth = 4000;
  source.sourceHeight = 4000;
  source.dotsPerInch = 300;
  source.iccProfile = {1, 2, 3};
  auto out = Resample(source, 2, 2);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->sourceWidth, 4000);
  EXPECT_EQ(out->dotsPerInch, 300);
  EXPECT_EQ(out->iccProfile, source.iccProfile);
  EXPECT_EQ(out->pixels, std::vector<std::uint8_t>(12, 7));
}

TEST(Resample, LargeShrinkAveragesEverything) {
  // 1000 -> 3 across, 999 -> 1 down: a flat picture must stay flat, with no drift from the
  // weights not quite summing to one.
  const Image source = Picture(1000, 999, 1, std::vector<std::uint8_t>(999000, 201));
  auto out = Resample(source, 3, 1);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->pixels, std::vector<std::uint8_t>(3, 201));
}

// A pattern at the finest detail a picture can hold must come out as the flat grey it averages
// to, not as a coarser pattern (moire), whatever the ratio of the sizes.
TEST(Resample, ShrinksTheFinestCheckerboardToFlatGrey) {
  for (const auto& [width, height] :
       {std::pair{500, 375}, std::pair{333, 250}, std::pair{701, 526}}) {
    Image board = Picture(2000, 1500, 1, std::vector<std::uint8_t>(2000 * 1500));
    for (int y = 0; y < board.height; ++y) {
      for (int x = 0; x < board.width; ++x) board.row(y)[x] = (x + y) % 2 ? 255 : 0;
    }
    auto out = Resample(board, width, height);
    ASSERT_TRUE(out.ok());
    const auto [low, high] = std::minmax_element(out->pixels.begin(), out->pixels.end());
    EXPECT_GE(*low, 124) << width;
    EXPECT_LE(*high, 131) << width;
  }
}

// A hard edge between two greys: the sharpening lobes of the kernel must not paint a light
// halo on the light side or a dark one on the dark side.
TEST(Resample, AHardEdgeGetsNoHalo) {
  for (const auto& [dark, light] : {std::pair{0, 255}, std::pair{64, 192}}) {
    Image edge = Picture(1200, 8, 3, std::vector<std::uint8_t>(1200 * 8 * 3));
    for (int y = 0; y < edge.height; ++y) {
      for (int x = 0; x < edge.width * 3; ++x) edge.row(y)[x] = x < 601 * 3 ? dark : light;
    }
    auto out = Resample(edge, 300, 2);
    ASSERT_TRUE(out.ok());
    const auto [low, high] = std::minmax_element(out->pixels.begin(), out->pixels.end());
    EXPECT_GE(*low, dark) << dark << "/" << light;
    EXPECT_LE(*high, light) << dark << "/" << light;
    // And the edge stays sharp: one or two samples between the two greys.
    const int between = static_cast<int>(std::count_if(
        out->row(0), out->row(0) + 300 * 3, [&](int v) { return v > dark + 2 && v < light - 2; }));
    EXPECT_LE(between, 2 * 3) << dark << "/" << light;
  }
}

TEST(Resample, RefusesEmptyTargets) {
  const Image source = Picture(2, 2, 1, {1, 2, 3, 4});
  for (auto [width, height] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-1, 5}}) {
    auto out = Resample(source, width, height);
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().cause.find("pixels"), std::string::npos) << out.error().cause;
  }
  EXPECT_FALSE(Resample(Image{}, 2, 2).ok());
}

}  // namespace
}  // namespace lumetry::imaging

namespace lumetry::imaging {
namespace {

struct StreamCase {
  std::string_view name;
  std::string_view file;
  int reducedAtLeast;  // reduction-on-load hint, both sides
  int width;
  int height;
  // A turned photo is resampled before it is turned when streamed, after when whole: its two
  // axes are filtered in the other order. The sums then differ by rounding, and the clamp
  // against halos, taken along one axis and then the other, can hold a sample next to a hard
  // edge a little differently; on average the two agree to a fraction of a level.
  int tolerance;
  double meanTolerance = 0;
};

class LoadResampled : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LoadResampled, GivesWhatLoadingThenResamplingGives) {
  const StreamCase& c = GetParam();
  const std::string path = lumetry::testing::TestData(c.file);
  LoadOptions options;
  options.minReducedWidth = c.reducedAtLeast;
  options.minReducedHeight = c.reducedAtLeast;
  int askedWidth = 0;
  int askedHeight = 0;
  auto streamed = LoadImageResampled(path, options, [&](int width, int height) {
    askedWidth = width;
    askedHeight = height;
    return std::pair{c.width, c.height};
  });
  ASSERT_TRUE(streamed.ok()) << streamed.error().Message();
  auto whole = LoadImage(path, options);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(askedWidth, whole->sourceWidth);  // asked with the upright full size
  EXPECT_EQ(askedHeight, whole->sourceHeight);
  auto expected = Resample(*whole, c.width, c.height);
  ASSERT_TRUE(expected.ok());
  ASSERT_EQ(streamed->width, c.width);
  ASSERT_EQ(streamed->height, c.height);
  EXPECT_EQ(streamed->sourceWidth, whole->sourceWidth);
  EXPECT_EQ(streamed->sourceHeight, whole->sourceHeight);
  EXPECT_EQ(streamed->dotsPerInch, whole->dotsPerInch);
  EXPECT_EQ(streamed->iccProfile, whole->iccProfile);
  ASSERT_EQ(streamed->pixels.size(), expected->pixels.size());
  int worst = 0;
  double total = 0;
  for (std::size_t i = 0; i < expected->pixels.size(); ++i) {
    const int difference = std::abs(streamed->pixels[i] - expected->pixels[i]);
    worst = std::max(worst, difference);
    total += difference;
  }
  EXPECT_LE(worst, c.tolerance);
  EXPECT_LE(total / static_cast<double>(expected->pixels.size()), c.meanTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, LoadResampled,
    ::testing::Values(StreamCase{"shrink", "formats/jpeg/testorig.jpg", 0, 100, 65, 0},
                      StreamCase{"shrink_after_reduction", "photos/Dune.jpg", 300, 500, 312, 0},
                      StreamCase{"grey", "formats/jpeg/hopper_gray.jpg", 0, 50, 50, 0},
                      StreamCase{"cmyk", "formats/jpeg/pil_sample_cmyk.jpg", 0, 37, 37, 0},
                      StreamCase{"profile", "formats/jpeg/pil_sample_rgb.jpg", 0, 60, 60, 0},
                      StreamCase{"turned_right", "photos/friends_by_Aitzol_Berasategi_exif6.jpg",
                                 250, 200, 300, 16, 0.5},
                      StreamCase{"transposed", "exif-orientation/hopper_orientation_5.jpg", 0, 100,
                                 60, 16, 0.5},
                      StreamCase{"enlarge", "formats/jpeg/testorig.jpg", 0, 500, 328, 0},
                      StreamCase{"same_size", "formats/jpeg/testorig.jpg", 0, 227, 149, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadResampled, RefusesAnEmptyCopyBeforeDecoding) {
  for (const char* file : {"formats/jpeg/testorig.jpg", "broken/jpeg/FreshFlower-truncated.jpg"}) {
    auto image = LoadImageResampled(lumetry::testing::TestData(file), {}, [](int width, int) {
      return std::pair{width, 0};
    });
    ASSERT_FALSE(image.ok());
    EXPECT_NE(image.error().cause.find("x 0 pixels"), std::string::npos) << image.error().Message();
  }
}

}  // namespace
}  // namespace lumetry::imaging
