// Quarter turns copy pixels exactly; a picture with a different colour in each corner shows
// which way it went.
#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

constexpr std::uint8_t kRed[] = {255, 0, 0};
constexpr std::uint8_t kGreen[] = {0, 255, 0};
constexpr std::uint8_t kBlue[] = {0, 0, 255};
constexpr std::uint8_t kWhite[] = {255, 255, 255};

// 3 x 2, red top-left, green top-right, blue bottom-left, white bottom-right, grey between.
Image Corners() {
  Image image;
  image.width = 3;
  image.height = 2;
  image.channels = 3;
  image.sourceWidth = 300;
  image.sourceHeight = 200;
  // Eighteen bytes are 3 x 2 pixels of three channels; once the corners are put in, only the
  // middle column keeps 128.
  image.pixels.assign(18, 128);
  auto put = [&](int x, int y, const std::uint8_t* rgb) {
    std::copy(rgb, rgb + 3, image.row(y) + x * 3);
  };
  put(0, 0, kRed);
  put(2, 0, kGreen);
  put(0, 1, kBlue);
  put(2, 1, kWhite);
  return image;
}

// Steps by the image's own channel count. Neither x nor y is checked, so the tests that call it
// assert the turned size first.
std::vector<std::uint8_t> At(const Image& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * image.channels;
  return {p, p + image.channels};
}

std::vector<std::uint8_t> Rgb(const std::uint8_t* rgb) { return {rgb, rgb + 3}; }

TEST(Rotate, LeftTurnsCounterClockwise) {
  const Image turned = RotateLeft(Corners());
  ASSERT_EQ(turned.width, 2);
  ASSERT_EQ(turned.height, 3);
  EXPECT_EQ(turned.sourceWidth, 200);
  EXPECT_EQ(turned.sourceHeight, 300);
  // A left turn takes (x, y) to (y, 2 - x): green at (2, 0) lands on (0, 0), blue at (0, 1) on (1,
  // 2).
  EXPECT_EQ(At(turned, 0, 0), Rgb(kGreen));
  EXPECT_EQ(At(turned, 1, 0), Rgb(kWhite));
  EXPECT_EQ(At(turned, 0, 2), Rgb(kRed));
  EXPECT_EQ(At(turned, 1, 2), Rgb(kBlue));
}

TEST(Rotate, RightTurnsClockwise) {
  const Image turned = RotateRight(Corners());
  ASSERT_EQ(turned.width, 2);
  ASSERT_EQ(turned.height, 3);
  // A right turn takes (x, y) to (1 - y, x), so red at (0, 0) lands on (1, 0).
  EXPECT_EQ(At(turned, 0, 0), Rgb(kBlue));
  EXPECT_EQ(At(turned, 1, 0), Rgb(kRed));
  EXPECT_EQ(At(turned, 0, 2), Rgb(kWhite));
  EXPECT_EQ(At(turned, 1, 2), Rgb(kGreen));
}

TEST(Rotate, TurnsUndoEachOtherExactly) {
  const Image source = Corners();
  const Image back = RotateRight(RotateLeft(source));
  EXPECT_EQ(back.width, source.width);
  EXPECT_EQ(back.pixels, source.pixels);
  // Four turns one way need no help from RotateRight, so an error that the opposite turn would
  // cancel still shows.
  EXPECT_EQ(RotateLeft(RotateLeft(RotateLeft(RotateLeft(source)))).pixels, source.pixels);

  Image grey;
  grey.width = 3;
  grey.height = 1;
  grey.channels = 1;
  grey.pixels = {1, 2, 3};
  // A single row becomes a column: turned right, its left pixel ends on top; turned left, its
  // right pixel does.
  EXPECT_EQ(RotateRight(grey).pixels, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(RotateLeft(grey).pixels, (std::vector<std::uint8_t>{3, 2, 1}));
}

}  // namespace
}  // namespace lumetry::imaging
