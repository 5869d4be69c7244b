// lumetry-colour: the colour figure of bench/compare.sh.
//
//   lumetry-colour make PHOTO DIR     writes DIR/adobe-rgb.jpg, DIR/display-p3.jpg and
//                                     DIR/cmyk.jpg: the sRGB photo converted whole by LittleCMS
//                                     into Adobe RGB, Display P3 and CMYK (SWOP), quality 95,
//                                     each carrying its profile
//   lumetry-colour check PHOTO COPY   prints the mean and 99th percentile of CIEDE2000 between
//                                     COPY and PHOTO converted whole to sRGB by LittleCMS, then
//                                     reduced to the copy's size with Lanczos-3
//
// Adobe RGB and CMYK take their profiles from Debian's libgs-common; no package ships Display P3,
// which is built here from its primaries.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "reference.h"
#include "support/colour_check.h"

namespace {

using lumetry::testing::Bytes;
namespace imaging = lumetry::imaging;
namespace testing = lumetry::testing;

constexpr const char* kProfiles = "/usr/share/color/icc/ghostscript/";

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// The sRGB pixels of `photo` in the space of `profile`, as `format` lays samples out.
std::vector<std::uint8_t> FromSrgb(const imaging::Image& photo, const Bytes& profile,
                                   cmsUInt32Number format, int channels) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE to =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(photo.width) * photo.height * channels);
  cmsHTRANSFORM transform =
      to ? cmsCreateTransform(srgb, TYPE_RGB_8, to, format, INTENT_PERCEPTUAL, 0) : nullptr;
  if (transform) {
    cmsDoTransform(transform, photo.pixels.data(), out.data(),
                   static_cast<cmsUInt32Number>(photo.width) * photo.height);
    cmsDeleteTransform(transform);
  } else {
    out.clear();
  }
  if (to) cmsCloseProfile(to);
  cmsCloseProfile(srgb);
  return out;
}

int Make(const std::string& photoPath, const std::string& dir) {
  auto photo = imaging::LoadImage(photoPath);
  if (!photo || photo->channels != 3) {
    std::fprintf(stderr, "%s: not an RGB photo\n", photoPath.c_str());
    return 1;
  }
  photo->iccProfile.clear();
  const Bytes adobe = ReadBytes(std::string(kProfiles) + "a98.icc");
  const Bytes cmyk = ReadBytes(std::string(kProfiles) + "default_cmyk.icc");
  if (adobe.empty() || cmyk.empty()) {
    std::fprintf(stderr, "no profiles in %s: install libgs-common\n", kProfiles);
    return 1;
  }
  int status = 0;
  for (const auto& [name, profile] : {std::pair{"adobe-rgb.jpg", adobe},
                                      std::pair{"display-p3.jpg", testing::DisplayP3Profile()}}) {
    imaging::Image converted = *photo;
    converted.pixels = FromSrgb(*photo, profile, TYPE_RGB_8, 3);
    converted.iccProfile = profile;
    auto jpeg = imaging::EncodeJpeg(converted, 95);
    if (converted.pixels.empty() || !jpeg || !WriteBytes(dir + "/" + name, *jpeg)) {
      std::fprintf(stderr, "%s/%s: not written\n", dir.c_str(), name);
      status = 1;
    }
  }
  const std::vector<std::uint8_t> inks = FromSrgb(*photo, cmyk, TYPE_CMYK_8, 4);
  if (inks.empty() ||
      !WriteBytes(dir + "/cmyk.jpg", testing::CmykJpeg(inks, photo->width, photo->height, cmyk))) {
    std::fprintf(stderr, "%s/cmyk.jpg: not written\n", dir.c_str());
    status = 1;
  }
  return status;
}

int Check(const std::string& photoPath, const std::string& copyPath) {
  const auto stored = testing::ReadStoredJpeg(ReadBytes(photoPath));
  if (!stored || stored->profile.empty()) {
    std::fprintf(stderr, "%s: not a JPEG with a profile\n", photoPath.c_str());
    return 1;
  }
  const cmsUInt32Number format = stored->channels == 4
                                     ? (stored->adobeInverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8)
                                 : stored->channels == 1 ? TYPE_GRAY_8
                                                         : TYPE_RGB_8;
  const int channels = stored->channels == 1 ? 1 : 3;
  const auto whole = testing::ConvertedToSrgb(stored->samples.data(), format, stored->profile,
                                              stored->width, stored->height, channels);
  auto copy = imaging::LoadImage(copyPath);
  if (!whole || !copy || copy->channels != channels) {
    // A copy left in CMYK, say: no sRGB figure to give.
    std::printf("%s\t-\t-\n", copyPath.c_str());
    return 0;
  }
  const std::vector<double> reduced =
      lumetry::bench::LanczosReference(*whole, copy->width, copy->height);
  imaging::Image reference = *copy;
  for (std::size_t i = 0; i < reduced.size(); ++i) {
    reference.pixels[i] = static_cast<std::uint8_t>(std::lround(reduced[i]));
  }
  const auto difference = testing::DeltaE2000(*copy, reference);
  std::printf("%s\t%.2f\t%.2f\n", copyPath.c_str(), difference->mean, difference->p99);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 4 && command == "make") return Make(argv[2], argv[3]);
  if (argc == 4 && command == "check") return Check(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s make PHOTO DIR | check PHOTO COPY\n", argv[0]);
  return 2;
}
