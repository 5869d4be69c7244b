// Colour profiles to sRGB with LittleCMS 2.
//
// Most viewers show a picture's samples as sRGB whatever profile it carries, so an Adobe RGB or
// Display P3 photo looks dull there and a CMYK one wrong; and a profile can double the size of
// a small copy. The copies are therefore made in sRGB and carry no profile.
//
// Intent: perceptual where the profile has a table for it (a printer's CMYK profile, some
// camera profiles), since that is how the profile's maker wants colours out of gamut brought
// in. A matrix profile (Adobe RGB, Display P3, ProPhoto) has no such table and LittleCMS would
// use the colorimetric matrix for any intent; we ask for relative colorimetric outright, with
// black-point compensation so that a profile whose black is not zero keeps its shadows.
//
// LittleCMS's default error handler prints nothing, and every failure is seen by its return
// value, so the library's messages are not needed: ours name the problem in the user's words.

#include "imaging/pixels/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

// --- Handles that close themselves

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

// --- The profiles we convert to, and the one EXIF names

// IEC 61966-2.1's curve, as LittleCMS builds its own sRGB profile with it.
Curve SrgbCurve() {
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return Curve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

Profile SrgbProfile() { return Profile(cmsCreate_sRGBProfile()); }

// Grey copies stay grey: their target is sRGB's curve on grey, what a viewer assumes of a grey
// JPEG without a profile.
Profile SrgbGreyProfile() {
  const Curve curve = SrgbCurve();
  return Profile(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
}

// Adobe RGB (1998): its primaries and white (D65), and a pure gamma of 563/256.
Profile AdobeRgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {
      {0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  const Curve gamma(cmsBuildGamma(nullptr, 563.0 / 256.0));
  cmsToneCurve* curves[3] = {gamma.get(), gamma.get(), gamma.get()};
  return Profile(cmsCreateRGBProfile(&white, &primaries, curves));
}

// --- Reading the photo's profile

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The header (128 bytes) and the tag count.
constexpr std::size_t kMinProfileBytes = 132;

Result<Profile> OpenProfile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMinProfileBytes || std::memcmp(bytes.data() + 36, "acsp", 4) != 0) {
    return Error{"", "", "it is not a colour profile LittleCMS can read"};
  }
  // LittleCMS quietly skips tags that lie past the end, and a cut profile can still convert,
  // wrongly; the size the header states tells a cut one apart.
  const std::uint32_t stated = BigEndian32(bytes.data());
  if (stated > bytes.size()) {
    return Error{"", "",
                 "it is truncated (" + GroupedCount(bytes.size()) + " of " + GroupedCount(stated) +
                     " bytes)"};
  }
  Profile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile) return Error{"", "", "it is damaged and LittleCMS cannot read it"};
  return profile;
}

// The profile's own name, trimmed; the photo owner's text, shown through VisibleText by the
// front ends.
std::string ProfileName(void* profile) {
  char name[128] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", name, sizeof name);
  std::string text(name, strnlen(name, sizeof name));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text.empty() ? "an unnamed profile" : text;
}

std::string SpaceName(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigRgbData:
      return "RGB";
    case cmsSigGrayData:
      return "greyscale";
    case cmsSigCmykData:
      return "CMYK";
    case cmsSigLabData:
      return "Lab";
    default:
      return "other";
  }
}

Error Misfit(cmsColorSpaceSignature profileSpace, std::string_view pictureSpace) {
  return Error{"", "",
               "it is for " + SpaceName(profileSpace) + " pictures, and the photo decodes as " +
                   std::string(pictureSpace)};
}

// A transform from `from` to `to` with our choice of intent (see the top of the file).
Transform TransformFor(void* from, cmsUInt32Number fromFormat, void* to, cmsUInt32Number toFormat) {
  const bool table = cmsIsCLUT(from, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
  return Transform(cmsCreateTransform(from, fromFormat, to, toFormat,
                                      table ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC,
                                      table ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION));
}

Error Unusable() {
  return Error{"", "", "it is incomplete, or of a kind that cannot convert a photo's colours"};
}

// Image::colourProblem for a profile left out because of `why`.
std::string NotUsed(const Error& why) { return "colour profile not used: " + why.cause; }

// --- Telling sRGB profiles apart

// Samples spread over the cube (or the grey ramp): enough to catch another set of primaries,
// another white or another curve, and cheap to run for every photo.
std::vector<std::uint8_t> Probes(int channels) {
  std::vector<std::uint8_t> probes;
  constexpr int kStep = 255 / 8;
  if (channels == 1) {
    for (int v = 0; v <= 255; v += 5) probes.push_back(static_cast<std::uint8_t>(v));
    return probes;
  }
  for (int r = 0; r <= 255; r += kStep) {
    for (int g = 0; g <= 255; g += kStep) {
      for (int b = 0; b <= 255; b += kStep) {
        probes.insert(probes.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                     static_cast<std::uint8_t>(b)});
      }
    }
  }
  return probes;
}

// The probes' colours in Lab as `profile` sees them, exactly (no optimised tables).
std::vector<cmsCIELab> LabOf(void* profile, int channels) {
  const std::vector<std::uint8_t> probes = Probes(channels);
  const std::size_t count = probes.size() / static_cast<std::size_t>(channels);
  std::vector<cmsCIELab> lab(count);
  const Profile labProfile(cmsCreateLab4Profile(nullptr));
  const Transform toLab(cmsCreateTransform(profile, channels == 1 ? TYPE_GRAY_8 : TYPE_RGB_8,
                                           labProfile.get(), TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE));
  if (!toLab) return {};
  cmsDoTransform(toLab.get(), probes.data(), lab.data(), static_cast<cmsUInt32Number>(count));
  return lab;
}

// True when `profile` gives every probe the colour sRGB gives it, within a difference no one
// can see (ΔE 1). Names lie both ways (a "sRGB" profile may be something else, an sRGB one may
// be called anything), so the colours decide. sRGB profiles in use agree with LittleCMS's own
// within 0.05; the nearest other space we know of, PAL/SECAM RGB, is 6 away.
bool RendersAsSrgb(void* profile, int channels) {
  static const std::vector<cmsCIELab> srgb = LabOf(SrgbProfile().get(), 3);
  static const std::vector<cmsCIELab> srgbGrey = LabOf(SrgbGreyProfile().get(), 1);
  const std::vector<cmsCIELab>& expected = channels == 1 ? srgbGrey : srgb;
  const std::vector<cmsCIELab> seen = LabOf(profile, channels);
  if (seen.size() != expected.size()) return false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (cmsDeltaE(&seen[i], &expected[i]) > 1.0) return false;
  }
  return true;
}

// --- Converting

void ConvertRgb(void* transform, Image& image) {
  std::vector<std::uint8_t> row(image.rowBytes());
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(image.row(y), row.size(), row.begin());
    cmsDoTransform(transform, row.data(), image.row(y), static_cast<cmsUInt32Number>(image.width));
  }
}

// Grey has only 256 values: a table of them serves a grey picture and one whose decoder gave
// grey as RGB alike.
void ConvertGrey(void* transform, Image& image) {
  std::array<std::uint8_t, 256> from{};
  std::array<std::uint8_t, 256> to{};
  for (int v = 0; v < 256; ++v) from[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  cmsDoTransform(transform, from.data(), to.data(), 256);
  for (std::uint8_t& sample : image.pixels) sample = to[sample];
}

// The conversion of `image` from `profile`; the pixels are changed only when it returns true.
Result<bool> ConvertFrom(void* profile, Image& image) {
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  if (space == cmsSigGrayData) {
    if (image.channels != 1 && !IsGrey(image)) return Misfit(space, "RGB");
    if (RendersAsSrgb(profile, 1)) return false;
    const Profile target = SrgbGreyProfile();
    const Transform transform = TransformFor(profile, TYPE_GRAY_8, target.get(), TYPE_GRAY_8);
    if (!transform) return Unusable();
    ConvertGrey(transform.get(), image);
    return true;
  }
  if (space != cmsSigRgbData || image.channels != 3) {
    return Misfit(space, image.channels == 1 ? "greyscale" : "RGB");
  }
  if (RendersAsSrgb(profile, 3)) return false;
  const Profile target = SrgbProfile();
  const Transform transform = TransformFor(profile, TYPE_RGB_8, target.get(), TYPE_RGB_8);
  if (!transform) return Unusable();
  ConvertRgb(transform.get(), image);
  return true;
}

}  // namespace

void ConvertToSrgb(Image& image) {
  if (!image.convertedFrom.empty() || image.empty()) return;
  std::vector<std::uint8_t> bytes = std::move(image.iccProfile);
  image.iccProfile.clear();
  Profile profile;
  std::string name;
  if (!bytes.empty()) {
    auto opened = OpenProfile(bytes);
    if (!opened) {
      image.colourProblem = NotUsed(opened.error());
      return;
    }
    profile = std::move(*opened);
    name = ProfileName(profile.get());
  } else if (image.exifAdobeRgb && image.channels == 3) {
    profile = AdobeRgbProfile();
    name = "Adobe RGB (1998), named by EXIF";
  }
  if (!profile) return;
  const auto converted = ConvertFrom(profile.get(), image);
  if (!converted) {
    image.colourProblem = NotUsed(converted.error());
  } else if (*converted) {
    image.convertedFrom = name;
  }
}

void CmykToSrgb::Free::operator()(void* transform) const { TransformDeleter()(transform); }

CmykToSrgb::CmykToSrgb(void* transform, std::string profileName)
    : transform_(transform), profileName_(std::move(profileName)) {}

Result<CmykToSrgb> CmykToSrgb::For(std::span<const std::uint8_t> bytes, bool inverted) {
  auto profile = OpenProfile(bytes);
  if (!profile) return Error{"", "", NotUsed(profile.error())};
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile->get());
  if (space != cmsSigCmykData) {
    return Error{"", "", NotUsed(Misfit(space, "CMYK"))};
  }
  const Profile target = SrgbProfile();
  Transform transform = TransformFor(profile->get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                     target.get(), TYPE_RGB_8);
  if (!transform) return Error{"", "", NotUsed(Unusable())};
  return CmykToSrgb(transform.release(), ProfileName(profile->get()));
}

void CmykToSrgb::Row(const std::uint8_t* cmyk, std::uint8_t* rgb, int width) const {
  cmsDoTransform(transform_.get(), cmyk, rgb, static_cast<cmsUInt32Number>(width));
}

}  // namespace lumetry::imaging
