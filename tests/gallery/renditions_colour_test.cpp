// Copies in sRGB: a photo with a profile of its own comes out within a small colour difference
// of LittleCMS converting the whole photo; sRGB and untagged photos keep their pixels exactly; a
// profile that cannot be used is named, and the copies are made as if there were none.
//
// The photos are made here, from a test picture and a profile: Adobe RGB, ProPhoto and CMYK
// from Debian's libgs-common, Display P3 and a grey gamma built with LittleCMS.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gallery/copies/renditions.h"
#include "gallery/run/run.h"
#include "imaging/image.h"
#include "support/colour_check.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ColourDifference;
using testing::ConvertedToSrgb;
using testing::DeltaE2000;
using testing::DisplayP3Profile;
using testing::ReadFile;
using testing::ReadStoredJpeg;
using testing::SavedProfile;
using testing::TempDir;
using testing::TestData;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 800;  // the medium copy (500) is a reduction, as for a real photo
constexpr int kHeight = 600;

// --- Profiles

Bytes ProfileFile(const std::string& name) {
  const std::string path = "/usr/share/color/icc/ghostscript/" + name;
  const std::string bytes = ReadFile(path);
  if (bytes.empty()) ADD_FAILURE() << path << " is missing: install libgs-common";
  return Bytes(bytes.begin(), bytes.end());
}

Bytes GreyGamma18() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return SavedProfile(profile, "Grey gamma 1.8");
}

// --- Pictures and photos

// Once round the colour wheel from left to right; from the top down, white to full colour to
// nearly black: saturated colours that leave sRGB, pastels and shadows.
imaging::Image ColourPicture(int channels) {
  imaging::Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.channels = channels;
  image.pixels.resize(image.rowBytes() * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const double t = y / (kHeight - 1.0);
    const double saturation = std::min(1.0, 2 * t);
    const double value = t < 0.5 ? 1.0 : 1.0 - (t - 0.5) * 1.8;
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = image.row(y) + x * channels;
      if (channels == 1) {
        p[0] = static_cast<std::uint8_t>(std::lround(255 * value * (0.2 + 0.8 * x / kWidth)));
        continue;
      }
      const double hue = 6.0 * x / kWidth;
      for (int c = 0; c < 3; ++c) {
        // Each channel's distance round the wheel from its own hue (red 0, green 2, blue 4).
        double d = std::fabs(std::fmod(hue - 2.0 * c + 9.0, 6.0) - 3.0);
        const double full = std::clamp(d - 1.0, 0.0, 1.0);  // 1 at its hue, 0 opposite
        p[c] = static_cast<std::uint8_t>(std::lround(255 * value * (1 - saturation * (1 - full))));
      }
    }
  }
  return image;
}

Bytes Jpeg(imaging::Image image, const Bytes& profile) {
  image.iccProfile = profile;
  auto bytes = imaging::EncodeJpeg(image, 95);
  EXPECT_TRUE(bytes.ok());
  return bytes ? *bytes : Bytes{};
}

// Ink amounts 0 (none) to 255, as a CMYK photo holds them: cyan and magenta across, yellow down,
// black in the lower third.
std::vector<std::uint8_t> Inks() {
  std::vector<std::uint8_t> inks(std::size_t{kWidth} * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = inks.data() + (std::size_t{kWidth} * y + x) * 4;
      p[0] = static_cast<std::uint8_t>(255 * x / kWidth);
      p[1] = static_cast<std::uint8_t>(255 - 255 * x / kWidth);
      p[2] = static_cast<std::uint8_t>(255 * y / kHeight);
      p[3] = static_cast<std::uint8_t>(std::max(0, 3 * 255 * y / kHeight - 2 * 255));
    }
  }
  return inks;
}

// A CMYK JPEG of the inks, as Photoshop writes one.
Bytes CmykJpeg(const Bytes& profile) { return testing::CmykJpeg(Inks(), kWidth, kHeight, profile); }

void PngChunk(Bytes& png, const char* type, const Bytes& data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  png.insert(png.end(),
             {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
              static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
  png.insert(png.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                         static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
}

Bytes Deflated(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(size);
  EXPECT_EQ(compress(packed.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  packed.resize(size);
  return packed;
}

// An RGB PNG with the profile in an iCCP chunk.
Bytes Png(const imaging::Image& image, const Bytes& profile) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PngChunk(png, "IHDR",
           {0, 0, kWidth >> 8, kWidth & 0xFF, 0, 0, kHeight >> 8, kHeight & 0xFF, 8, 2, 0, 0, 0});
  Bytes iccp = {'P', '3', 0, 0};
  const Bytes packedProfile = Deflated(profile);
  iccp.insert(iccp.end(), packedProfile.begin(), packedProfile.end());
  PngChunk(png, "iCCP", iccp);
  Bytes rows;
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);  // no filter
    rows.insert(rows.end(), image.row(y), image.row(y) + image.rowBytes());
  }
  PngChunk(png, "IDAT", Deflated(rows));
  PngChunk(png, "IEND", {});
  return png;
}

// EXIF that says Adobe RGB the way cameras do: the interoperability index "R03", reached from
// IFD0 through the EXIF IFD. Little-endian, as most cameras write it.
Bytes WithExifAdobeRgb(Bytes jpeg) {
  const Bytes exif = {
      'E', 'x', 'i',  'f',  0, 0,        //
      'I', 'I', 42,   0,    8, 0, 0, 0,  // TIFF header, IFD0 at 8
      1,   0,   0x69, 0x87, 4, 0, 1, 0, 0, 0, 26,  0,   0,   0, 0, 0, 0, 0,  // EXIF IFD at 26
      1,   0,   0x05, 0xA0, 4, 0, 1, 0, 0, 0, 44,  0,   0,   0, 0, 0, 0, 0,  // interop IFD at 44
      1,   0,   0x01, 0x00, 2, 0, 4, 0, 0, 0, 'R', '0', '3', 0, 0, 0, 0, 0};
  const std::size_t length = exif.size() + 2;
  Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());  // right after SOI
  return jpeg;
}

Bytes ColourJpeg(const Bytes& profile) { return Jpeg(ColourPicture(3), profile); }
Bytes GreyJpeg(const Bytes& profile) { return Jpeg(ColourPicture(1), profile); }
Bytes ColourPng(const Bytes& profile) { return Png(ColourPicture(3), profile); }

// --- Making copies and looking at them

// The copies of `photo`, made under `name` in a folder of their own.
struct Made {
  TempDir dir;
  RenditionOutcome outcome;
  std::string medium() const { return dir / ("medium/" + name); }
  std::string small() const { return dir / ("small/" + name); }
  std::string name;
};

std::unique_ptr<Made> MakeCopiesOf(const Bytes& photo, const std::string& name,
                                   bool keepProfile = false) {
  auto made = std::make_unique<Made>();
  made->name = name;
  WriteFile(made->dir / name, std::string(photo.begin(), photo.end()));
  fs::create_directory(made->dir / "medium");
  fs::create_directory(made->dir / "small");
  RenditionSettings settings;
  settings.keepProfile = keepProfile;
  made->outcome = MakeRenditions(made->dir.path(), name, settings, {});
  return made;
}

imaging::Image Load(const std::string& path) {
  auto image = imaging::LoadImage(path);
  EXPECT_TRUE(image.ok()) << (image ? "" : image.error().Message());
  return image ? *image : imaging::Image{};
}

// --- Colour differences

// CIEDE2000 between two pictures, which must be of the same size.
ColourDifference DeltaE(const imaging::Image& a, const imaging::Image& b) {
  const auto difference = DeltaE2000(a, b);
  EXPECT_TRUE(difference.has_value()) << "pictures of different sizes";
  return difference.value_or(ColourDifference{1e9, 1e9});
}

// --- Photos with a profile of their own: converted

// LittleCMS stamps a profile it saves with the time, so each case makes its profile once.
struct ConvertedCase {
  std::string name;
  std::function<Bytes()> profile;
  std::function<Bytes(const Bytes& profile)> photo;
  std::string profileName;  // as the outcome names it
  int channels = 3;         // of the copies
};

void PrintTo(const ConvertedCase& c, std::ostream* out) { *out << c.name; }

class Converted : public ::testing::TestWithParam<ConvertedCase> {};

TEST_P(Converted, CopiesAreCloseToLittleCmsOnTheWholePhotoAndCarryNoProfile) {
  const ConvertedCase& c = GetParam();
  const Bytes profile = c.profile();
  const Bytes photo = c.photo(profile);
  const std::string name = c.name + (photo[0] == 0x89 ? ".png" : ".jpg");
  const auto made = MakeCopiesOf(photo, name);
  EXPECT_TRUE(made->outcome.problems.empty())
      << made->outcome.problems.front().Message();  // a damaged fixture, or a misread profile
  EXPECT_EQ(made->outcome.convertedFrom, c.profileName);

  // The reference: the photo as stored, converted whole, then reduced the way copies are.
  std::optional<imaging::Image> converted;
  if (c.name.starts_with("cmyk")) {
    const auto stored = ReadStoredJpeg(photo);
    ASSERT_TRUE(stored.has_value());
    converted =
        ConvertedToSrgb(stored->samples.data(), TYPE_CMYK_8_REV, profile, kWidth, kHeight, 3);
  } else {
    auto stored = imaging::DecodeImage(photo);
    ASSERT_TRUE(stored.ok()) << stored.error().Message();
    ASSERT_EQ(stored->iccProfile, profile);
    converted = ConvertedToSrgb(stored->pixels.data(), c.channels == 1 ? TYPE_GRAY_8 : TYPE_RGB_8,
                                profile, kWidth, kHeight, c.channels);
  }
  ASSERT_TRUE(converted.has_value());
  const imaging::Image medium = Load(made->medium());
  auto expected = imaging::Resample(*converted, medium.width, medium.height);
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(medium.channels, c.channels);
  const ColourDifference difference = DeltaE(medium, *expected);
  std::cout << c.name << ": mean CIEDE2000 " << difference.mean << ", 99th percentile "
            << difference.p99 << "\n";
  EXPECT_LE(difference.mean, 2.0);
  EXPECT_LE(difference.p99, 5.0);

  EXPECT_TRUE(medium.iccProfile.empty());
  EXPECT_TRUE(Load(made->small()).iccProfile.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Colour, Converted,
    ::testing::Values(ConvertedCase{"adobe_rgb", [] { return ProfileFile("a98.icc"); }, ColourJpeg,
                                    "Artifex Software A98 ICC Profile"},
                      ConvertedCase{"display_p3", DisplayP3Profile, ColourJpeg, "Display P3"},
                      ConvertedCase{"prophoto", [] { return ProfileFile("rommrgb.icc"); },
                                    ColourJpeg, "Artifex Software ROMMRGB ICC"},
                      ConvertedCase{"grey_gamma", GreyGamma18, GreyJpeg, "Grey gamma 1.8", 1},
                      ConvertedCase{"cmyk", [] { return ProfileFile("default_cmyk.icc"); },
                                    CmykJpeg, "Artifex CMYK SWOP Profile"},
                      // Every format with a profile goes through the same step, not only JPEG.
                      ConvertedCase{"display_p3_png", DisplayP3Profile, ColourPng, "Display P3"}),
    [](const auto& info) { return info.param.name; });

// --- sRGB and untagged photos: left as they are

struct KeptCase {
  std::string name;
  std::function<Bytes()> photo;
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class KeptAsTheyAre : public ::testing::TestWithParam<KeptCase> {};

// The same copies, pixel for pixel, as --keep-profile makes; only the profile is gone.
TEST_P(KeptAsTheyAre, PixelsAreThoseOfTheKeptProfileCopies) {
  const KeptCase& c = GetParam();
  const Bytes photo = c.photo();
  const auto srgb = MakeCopiesOf(photo, "photo.jpg");
  const auto kept = MakeCopiesOf(photo, "photo.jpg", true);
  EXPECT_TRUE(srgb->outcome.problems.empty());
  EXPECT_EQ(srgb->outcome.convertedFrom, "");
  for (const auto& [ours, theirs] :
       {std::pair{srgb->medium(), kept->medium()}, std::pair{srgb->small(), kept->small()}}) {
    const imaging::Image copy = Load(ours);
    EXPECT_TRUE(copy.iccProfile.empty());
    EXPECT_EQ(copy.pixels, Load(theirs).pixels) << ours;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Colour, KeptAsTheyAre,
    ::testing::Values(
        KeptCase{"srgb_of_a_camera",
                 [] {
                   const std::string bytes = ReadFile(TestData("formats/jpeg/pil_sample_rgb.jpg"));
                   return Bytes(bytes.begin(), bytes.end());
                 }},
        KeptCase{"srgb_of_ghostscript",
                 [] { return Jpeg(ColourPicture(3), ProfileFile("srgb.icc")); }},
        KeptCase{"srgb_grey",
                 [] { return Jpeg(ColourPicture(1), ProfileFile("default_gray.icc")); }},
        KeptCase{"untagged", [] { return Jpeg(ColourPicture(3), {}); }},
        // A profile says more than EXIF does.
        KeptCase{"srgb_with_exif_adobe_rgb",
                 [] { return WithExifAdobeRgb(Jpeg(ColourPicture(3), ProfileFile("srgb.icc"))); }}),
    [](const auto& info) { return info.param.name; });

// --- --keep-profile

TEST(KeepProfile, CopiesCarryThePhotosProfileAndItsColoursAsStored) {
  const Bytes adobe = ProfileFile("a98.icc");
  const Bytes cmyk = ProfileFile("default_cmyk.icc");
  struct Case {
    std::string name;
    Bytes photo;
    Bytes untagged;  // the same photo without its profile
    Bytes profile;
  };
  for (const Case& c :
       {Case{"adobe_rgb", Jpeg(ColourPicture(3), adobe), Jpeg(ColourPicture(3), {}), adobe},
        Case{"cmyk", CmykJpeg(cmyk), CmykJpeg({}), cmyk}}) {
    const auto kept = MakeCopiesOf(c.photo, "photo.jpg", true);
    const auto untagged = MakeCopiesOf(c.untagged, "photo.jpg");
    EXPECT_TRUE(kept->outcome.problems.empty()) << c.name;
    EXPECT_EQ(kept->outcome.convertedFrom, "") << c.name;
    const imaging::Image medium = Load(kept->medium());
    EXPECT_EQ(medium.iccProfile, c.profile) << c.name;
    EXPECT_EQ(Load(kept->small()).iccProfile, c.profile) << c.name;
    EXPECT_EQ(medium.pixels, Load(untagged->medium()).pixels) << c.name;
  }
}

// --- Profiles that cannot be used

struct UnusableCase {
  std::string name;
  std::function<Bytes(const Bytes& profile)> photo;  // the photo with `profile`, or without one
  std::function<Bytes()> profile;
  std::string why;
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class Unusable : public ::testing::TestWithParam<UnusableCase> {};

// The problem is named, and the copies are those of the same photo without a profile.
TEST_P(Unusable, NamesTheProblemAndMakesTheCopiesAsIfUntagged) {
  const UnusableCase& c = GetParam();
  const auto made = MakeCopiesOf(c.photo(c.profile()), "photo.jpg");
  const auto untagged = MakeCopiesOf(c.photo({}), "photo.jpg");
  ASSERT_EQ(made->outcome.problems.size(), 1u);
  EXPECT_EQ(made->outcome.problems[0].Message(), made->dir / "photo.jpg" +
                                                     ": colour profile not used: " + c.why +
                                                     "; the copies are made without it");
  EXPECT_EQ(made->outcome.convertedFrom, "");
  for (const auto& [ours, plain] : {std::pair{made->medium(), untagged->medium()},
                                    std::pair{made->small(), untagged->small()}}) {
    const imaging::Image copy = Load(ours);
    EXPECT_TRUE(copy.iccProfile.empty());
    EXPECT_EQ(copy.pixels, Load(plain).pixels) << ours;
  }
}

// The profile's first piece of two, the second never written: libjpeg reads no profile.
Bytes HalfAChain(const Bytes& profile) {
  Bytes jpeg = ColourJpeg({});
  if (profile.empty()) return jpeg;
  const std::size_t length = 2 + 14 + profile.size();
  Bytes segment = {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF)};
  const char tag[] = "ICC_PROFILE";
  segment.insert(segment.end(), tag, tag + sizeof tag);
  segment.insert(segment.end(), {1, 2});
  segment.insert(segment.end(), profile.begin(), profile.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

Bytes Truncated() {
  Bytes profile = ProfileFile("a98.icc");
  profile.resize(300);
  return profile;
}

INSTANTIATE_TEST_SUITE_P(
    Colour, Unusable,
    ::testing::Values(
        UnusableCase{"rgb_profile_on_grey", GreyJpeg, [] { return ProfileFile("a98.icc"); },
                     "it is for RGB pictures, and the photo decodes as greyscale"},
        UnusableCase{"cmyk_profile_on_rgb", ColourJpeg,
                     [] { return ProfileFile("default_cmyk.icc"); },
                     "it is for CMYK pictures, and the photo decodes as RGB"},
        UnusableCase{"rgb_profile_on_cmyk", CmykJpeg, [] { return ProfileFile("a98.icc"); },
                     "it is for RGB pictures, and the photo decodes as CMYK"},
        UnusableCase{"grey_profile_on_colour", ColourJpeg, GreyGamma18,
                     "it is for greyscale pictures, and the photo decodes as RGB"},
        UnusableCase{"truncated", ColourJpeg, Truncated, "it is truncated (300 of 564 bytes)"},
        UnusableCase{"truncated_cmyk", CmykJpeg,
                     [] {
                       Bytes profile = ProfileFile("default_cmyk.icc");
                       profile.resize(profile.size() / 2);
                       return profile;
                     },
                     "it is truncated (93,742 of 187,484 bytes)"},
        UnusableCase{"not_a_profile", ColourJpeg, [] { return Bytes(400, 'x'); },
                     "it is not a colour profile LittleCMS can read"},
        UnusableCase{"half_a_chain", HalfAChain, [] { return ProfileFile("a98.icc"); },
                     "pieces of it are missing or out of place"}),
    [](const auto& info) { return info.param.name; });

// --- EXIF's Adobe RGB

// A camera set to Adobe RGB writes no profile, only EXIF's "R03": converted as with the
// profile itself.
TEST(ExifAdobeRgb, IsConvertedAsAdobeRgb) {
  const auto marked = MakeCopiesOf(WithExifAdobeRgb(Jpeg(ColourPicture(3), {})), "photo.jpg");
  const auto tagged = MakeCopiesOf(Jpeg(ColourPicture(3), ProfileFile("a98.icc")), "photo.jpg");
  EXPECT_TRUE(marked->outcome.problems.empty());
  EXPECT_EQ(marked->outcome.convertedFrom, "Adobe RGB (1998), named by EXIF");
  const imaging::Image medium = Load(marked->medium());
  EXPECT_TRUE(medium.iccProfile.empty());
  const ColourDifference difference = DeltaE(medium, Load(tagged->medium()));
  EXPECT_LE(difference.mean, 0.5);
  EXPECT_LE(difference.p99, 1.0);
}

// --- The run

TEST(ColourRun, ReportCountsTheConvertedPhotosAndListsUnusableProfiles) {
  TempDir dir;
  auto write = [&](const std::string& name, const Bytes& photo) {
    WriteFile(dir / name, std::string(photo.begin(), photo.end()));
  };
  write("a.jpg", Jpeg(ColourPicture(3), ProfileFile("a98.icc")));
  write("b.jpg", Jpeg(ColourPicture(3), {}));
  write("c.jpg", Jpeg(ColourPicture(1), ProfileFile("a98.icc")));
  write("d.jpg", Jpeg(ColourPicture(3), DisplayP3Profile()));
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  RunObserver observer;
  RunResult result = ProcessGallery(request, observer);
  ASSERT_TRUE(result.pageWritten());
  EXPECT_EQ(result.convertedToSrgb, (std::vector<std::string>{"a.jpg", "d.jpg"}));
  EXPECT_EQ(result.convertedFrom,
            (std::vector<std::string>{"Artifex Software A98 ICC Profile", "Display P3"}));
  // c.jpg has its copies all the same.
  EXPECT_TRUE(fs::exists(dir / "medium/c.jpg") && fs::exists(dir / "small/c.jpg"));
  EXPECT_NE(result.report.find("Photos with problems:\r\n   c.jpg: colour profile not used: "),
            std::string::npos)
      << result.report;
  EXPECT_TRUE(result.report.ends_with("Colour: 2 photos converted to sRGB\r\n")) << result.report;

  // Only this run's conversions count; a run with nothing to convert says nothing of colour.
  write("e.jpg", Jpeg(ColourPicture(3), DisplayP3Profile()));
  result = ProcessGallery(request, observer);
  EXPECT_TRUE(result.report.ends_with("Colour: 1 photo converted to sRGB\r\n")) << result.report;
  result = ProcessGallery(request, observer);
  EXPECT_EQ(result.report.find("Colour:"), std::string::npos) << result.report;
}

}  // namespace
}  // namespace lumetry
