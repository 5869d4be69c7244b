// Decoding JPEG photos: colour models, coding processes, orientation, reduction on load and the
// ways a file can be broken.
#include <cmath>
#include <cstdlib>
#include <stop_token>

#include "imaging/image.h"
#include "imaging/metadata/photo_text.h"
#include "support/corner_photo.h"
#include "support/tagged_photo.h"
#include "support/test_support.h"

namespace lumetry::imaging {

void PrintTo(const ExifFacts& facts, std::ostream* out) {
  *out << "orientation " << facts.orientation << ", " << facts.dotsPerInch << " dpi"
       << (facts.adobeRgb ? ", Adobe RGB" : "");
}

namespace {

using lumetry::testing::TestData;
using lumetry::testing::TestPhoto;

Image Load(std::string_view relative, const LoadOptions& options = {}) {
  auto image = LoadImage(TestData(relative), options);
  EXPECT_TRUE(image.ok()) << (image ? "" : image.error().Message());
  return image ? std::move(image).value() : Image{};
}

// Mean absolute difference per sample of two pictures of the same size and channels.
double MeanDifference(const Image& a, const Image& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.channels, b.channels);
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  double total = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) total += std::abs(a.pixels[i] - b.pixels[i]);
  return total / static_cast<double>(a.pixels.size());
}

struct FormatCase {
  std::string_view name;
  std::string_view file;
  int width;
  int height;
  int channels;
  bool hasProfile;
};

class JpegFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(JpegFormats, DecodesToExpectedShape) {
  const FormatCase& c = GetParam();
  const Image image = Load(c.file);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.sourceWidth, c.width);
  EXPECT_EQ(image.sourceHeight, c.height);
  EXPECT_EQ(image.channels, c.channels);
  EXPECT_EQ(image.pixels.size(), image.rowBytes() * static_cast<std::size_t>(image.height));
  EXPECT_EQ(!image.iccProfile.empty(), c.hasProfile);
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegFormats,
    ::testing::Values(
        FormatCase{"baseline", "formats/jpeg/testorig.jpg", 227, 149, 3, false},
        FormatCase{"progressive", "formats/jpeg/testorig-progressive.jpg", 227, 149, 3, false},
        FormatCase{"arithmetic", "formats/jpeg/testimgari.jpg", 227, 149, 3, false},
        FormatCase{"grey", "formats/jpeg/hopper_gray.jpg", 128, 128, 1, false},
        FormatCase{"cmyk", "formats/jpeg/pil_sample_cmyk.jpg", 100, 100, 3, false},
        FormatCase{"icc", "formats/jpeg/pil_sample_rgb.jpg", 100, 100, 3, true},
        FormatCase{"icc_many_segments", "formats/jpeg/icc_profile_big.jpg", 425, 250, 3, true},
        FormatCase{"bad_exif", "formats/jpeg/invalid-exif.jpg", 200, 200, 3, false},
        FormatCase{"mpo_first_frame", "formats/jpeg/sugarshack.mpo", 640, 480, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, SameCoefficientsGiveSamePictureWhateverTheCoding) {
  // Progressive decoding smooths blocks a little differently, hence not exactly zero.
  const Image baseline = Load("formats/jpeg/testorig.jpg");
  EXPECT_LT(MeanDifference(baseline, Load("formats/jpeg/testorig-progressive.jpg")), 1.0);
  EXPECT_LT(MeanDifference(baseline, Load("formats/jpeg/testimgari.jpg")), 1.0);
}

TEST(JpegDecode, CmykComesOutInItsColours) {
  // The Adobe CMYK sample shows the same scene as its RGB sibling; a missed inversion would
  // give a photographic negative, far off on every sample.
  EXPECT_LT(MeanDifference(Load("formats/jpeg/pil_sample_cmyk.jpg"),
                           Load("formats/jpeg/pil_sample_rgb.jpg")),
            12.0);
}

TEST(JpegDecode, ReadsResolution) {
  struct Case {
    std::string_view file;
    int dotsPerInch;
  };
  for (const Case& c : {
           Case{"formats/jpeg/testorig.jpg", 0},              // JFIF without a unit
           Case{"photos/Wine_by_Jakkub_Mede.jpg", 300},       // JFIF, dots per inch
           Case{"photos/free_by_Peter_Nerlich.jpg", 71},      // JFIF, 28 dots per cm
           Case{"photos/Kleiber_by_Lukas_Baubkus.jpg", 300},  // no JFIF; EXIF says so
       }) {
    LoadOptions reduced;  // the resolution does not depend on the size decoded
    reduced.minReducedWidth = 1;
    reduced.minReducedHeight = 1;
    EXPECT_EQ(Load(c.file, reduced).dotsPerInch, c.dotsPerInch) << c.file;
  }
}

// A grey-ramp JPEG of the given stored size with an EXIF block holding only `orientation`.
std::vector<std::uint8_t> TaggedJpeg(int width, int height, int orientation) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> jpeg = EncodeJpeg(image, 90).value();
  // APP1 "Exif\0\0", big-endian TIFF header, one IFD with one SHORT entry: 0x0112 Orientation.
  const std::uint8_t exif[] = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,    0,
      'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01,
      0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, static_cast<std::uint8_t>(orientation),
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
  return jpeg;
}

Image Decode(const std::vector<std::uint8_t>& bytes) {
  auto image = DecodeImage(bytes);
  EXPECT_TRUE(image.ok()) << (image ? "" : image.error().Message());
  return image ? std::move(image).value() : Image{};
}

class JpegOrientation : public ::testing::TestWithParam<int> {};

TEST_P(JpegOrientation, ComesOutUpright) {
  const int orientation = GetParam();
  const Image upright = Load("exif-orientation/hopper.jpg");
  const std::string file = orientation == 1 ? "exif-orientation/hopper.jpg"
                                            : "exif-orientation/hopper_orientation_" +
                                                  std::to_string(orientation) + ".jpg";
  // The tagged files were re-encoded, so about 5 remains; a picture left mirrored or turned
  // differs by about 60.
  EXPECT_LT(MeanDifference(Load(file), upright), 8.0);

  // A landscape and a portrait photo, each stored as a camera held that way would store it.
  for (const bool landscape : {true, false}) {
    const int uprightWidth = landscape ? 180 : 120;
    const int uprightHeight = landscape ? 120 : 180;
    const bool sideways = orientation >= 5;
    const Image photo = Decode(TaggedJpeg(sideways ? uprightHeight : uprightWidth,
                                          sideways ? uprightWidth : uprightHeight, orientation));
    EXPECT_EQ(photo.width, uprightWidth) << (landscape ? "landscape" : "portrait");
    EXPECT_EQ(photo.height, uprightHeight) << (landscape ? "landscape" : "portrait");
    EXPECT_EQ(photo.sourceWidth, photo.width);
    EXPECT_EQ(photo.sourceHeight, photo.height);
  }
}

INSTANTIATE_TEST_SUITE_P(Exif, JpegOrientation, ::testing::Range(1, 9));

TEST(JpegDecode, OrientationTurnsTheReducedPicture) {
  // Stored 3088 x 2048, shown 2048 x 3088; the hint is upright too, so it must be compared
  // with the stored sides swapped.
  LoadOptions options;
  options.minReducedWidth = 500;
  options.minReducedHeight = 700;
  const Image image = Load("photos/friends_by_Aitzol_Berasategi_exif6.jpg", options);
  EXPECT_EQ(image.sourceWidth, 2048);
  EXPECT_EQ(image.sourceHeight, 3088);
  EXPECT_EQ(image.width, 512);  // 1/4; 1/8 would be 256 x 386 upright, too small
  EXPECT_EQ(image.height, 772);
}

// `jpeg` with its segment that starts with `holding` moved to just after the SOI marker.
std::vector<std::uint8_t> SegmentFirst(std::vector<std::uint8_t> jpeg, std::string_view holding) {
  for (std::size_t at = 2; at + 4 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    const std::size_t end = at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    if (std::string_view(reinterpret_cast<const char*>(jpeg.data()) + at + 4, jpeg.size() - at - 4)
            .starts_with(holding)) {
      const std::vector<std::uint8_t> segment(jpeg.begin() + at, jpeg.begin() + end);
      jpeg.erase(jpeg.begin() + at, jpeg.begin() + end);
      jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
      return jpeg;
    }
  }
  ADD_FAILURE() << "no segment holding " << holding;
  return jpeg;
}

// A run reads each photo's EXIF once, with its texts (ReadPhotoMetadata), and hands the decoder
// the facts of that parse: they are those the decoder finds itself, and a decode given them is
// the decode without them, pixel for pixel.
TEST(JpegDecode, ExifFactsOfTheMetadataReadAreTheDecodersOwn) {
  using testing::Tags;
  const std::vector<std::uint8_t> tagged = testing::TaggedPhoto(
      testing::CornerPhoto(48, 32), Tags{{{"Exif.Image.Orientation", "6"},
                                          {"Exif.Image.XResolution", "118/1"},
                                          {"Exif.Image.ResolutionUnit", "3"},
                                          {"Exif.Iop.InteroperabilityIndex", "R03"},
                                          {"Xmp.dc.title", "lang=x-default Harbour"}}});
  auto file = [](std::string_view relative) {
    const std::string bytes = testing::ReadFile(TestData(relative));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  struct Case {
    std::string label;
    std::vector<std::uint8_t> photo;
    std::optional<ExifFacts> facts;  // nothing: no EXIF that Exiv2 reads
  };
  std::vector<Case> cases = {
      {"no EXIF", file("formats/jpeg/testorig.jpg"), std::nullopt},
      {"every fact, as Exiv2 writes them", tagged, ExifFacts{6, 300, true}},
      {"behind an XMP packet", SegmentFirst(tagged, "http://ns.adobe.com/xap/1.0/"),
       ExifFacts{6, 300, true}},
      {"a camera's, turned", file("photos/friends_by_Aitzol_Berasategi_exif6.jpg"),
       ExifFacts{6, 0, false}},
      {"a camera's, with its resolution", file("photos/Kleiber_by_Lukas_Baubkus.jpg"),
       ExifFacts{1, 300, false}},
      {"damaged", file("formats/jpeg/invalid-exif.jpg"), std::nullopt},
  };
  for (int orientation = 2; orientation <= 8; ++orientation) {
    cases.push_back(
        {"orientation " + std::to_string(orientation),
         file("exif-orientation/hopper_orientation_" + std::to_string(orientation) + ".jpg"),
         ExifFacts{orientation, 0, false}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PhotoMetadata metadata = ReadPhotoMetadata(c.photo);
    EXPECT_EQ(metadata.exif, c.facts);
    const Image own = Decode(c.photo);
    if (metadata.exif) {
      EXPECT_EQ(own.orientation, metadata.exif->orientation);
      EXPECT_EQ(own.exifAdobeRgb, metadata.exif->adobeRgb);
    }
    LoadOptions told;
    told.exif = metadata.exif;
    auto given = DecodeImage(c.photo, told);
    ASSERT_TRUE(given.ok()) << given.error().Message();
    EXPECT_EQ(given->width, own.width);
    EXPECT_EQ(given->height, own.height);
    EXPECT_EQ(given->orientation, own.orientation);
    EXPECT_EQ(given->dotsPerInch, own.dotsPerInch);
    EXPECT_EQ(given->exifAdobeRgb, own.exifAdobeRgb);
    EXPECT_TRUE(given->pixels == own.pixels);
  }
}

struct ReductionCase {
  std::string_view name;
  int minWidth;
  int minHeight;
  int width;  // expected output size for a 6028 x 3391 photo
  int height;
};

class JpegReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(JpegReduction, PicksStrongestReductionThatCoversTheHint) {
  const ReductionCase& c = GetParam();
  LoadOptions options;
  options.minReducedWidth = c.minWidth;
  options.minReducedHeight = c.minHeight;
  const Image image = Load("photos/Kleiber_by_Lukas_Baubkus.jpg", options);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.sourceWidth, 6028);
  EXPECT_EQ(image.sourceHeight, 3391);
}

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegReduction,
                         ::testing::Values(ReductionCase{"eighth", 500, 400, 754, 424},
                                           ReductionCase{"eighth_exactly", 754, 424, 754, 424},
                                           ReductionCase{"quarter_for_height", 500, 425, 1507, 848},
                                           ReductionCase{"quarter_for_width", 755, 0, 1507, 848},
                                           ReductionCase{"half", 1508, 0, 3014, 1696},
                                           ReductionCase{"full_size", 3015, 0, 6028, 3391}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenCase {
  std::string_view name;
  std::string_view file;
  bool decodes;  // libjpeg only warns: keep what decoded
  ErrorKind kind;
};

class JpegBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(JpegBroken, FailsCleanlyOrKeepsWhatDecoded) {
  const BrokenCase& c = GetParam();
  const std::string path = TestData(c.file);
  auto image = LoadImage(path);
  ASSERT_EQ(image.ok(), c.decodes) << (image ? "" : image.error().Message());
  if (image) {
    EXPECT_FALSE(image->empty());
    return;
  }
  EXPECT_EQ(image.error().kind, c.kind);
  EXPECT_EQ(image.error().path, path);
  EXPECT_FALSE(image.error().cause.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegBroken,
    ::testing::Values(
        BrokenCase{"cut_in_header", "broken/jpeg/testorig-header-only.jpg", false,
                   ErrorKind::kOther},
        BrokenCase{"cut_in_scan", "broken/jpeg/testorig-truncated.jpg", true, ErrorKind::kOther},
        BrokenCase{"cut_between_scans", "broken/jpeg/FreshFlower-truncated.jpg", true,
                   ErrorKind::kOther},
        BrokenCase{"huge_header", "broken/jpeg/sof-65500x65500.jpg", false, ErrorKind::kTooLarge},
        BrokenCase{"twelve_bit", "formats/jpeg/monkey12.jpg", false, ErrorKind::kOther}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, StopEndsTheDecode) {
  std::stop_source stop;
  stop.request_stop();
  LoadOptions options;
  options.stop = stop.get_token();
  auto image = LoadImage(TestPhoto("Dune.jpg"), options);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().kind, ErrorKind::kCancelled);
}

}  // namespace
}  // namespace lumetry::imaging
