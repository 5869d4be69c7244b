// Names and versions of the codec libraries, as the About box shows them. Run-time versions
// where a library reports one, so a distribution update shows up without a rebuild.
// jpeglib.h, included here directly or through libmng.h, needs FILE declared first.
// clang-format off
#include <cstdio>
// clang-format on

#include <avif/avif.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <libmng.h>
#include <libraw.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>

#include "imaging/image.h"
#include "imaging/metadata/photo_text.h"

namespace lumetry::imaging {
namespace {

// "libavif 0.11.1 (aom v3.6.0)": libavif and the AV1 encoder that the AVIF copies use, whose
// version libavif lists among those of all its codecs ("dav1d [dec]:1.0.0, aom [enc/dec]:v3.6.0,
// ...").
std::string AvifVersion() {
  std::string version = std::string("libavif ") + avifVersion();
  char codecs[256] = {};
  avifCodecVersions(codecs);
  const std::string all = codecs;
  const char* aom = avifCodecName(AVIF_CODEC_CHOICE_AOM, AVIF_CODEC_FLAG_CAN_ENCODE);
  if (!aom) return version + " (without aom)";
  const auto entry = all.find(std::string(aom) + " [");
  const auto colon = entry == std::string::npos ? entry : all.find(':', entry);
  if (colon == std::string::npos) return version + " (" + aom + ")";
  return version + " (" + aom + " " + all.substr(colon + 1, all.find(',', colon) - colon - 1) + ")";
}

std::string FirstLine(const char* text) {
  std::string line = text ? text : "";
  if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  return line;
}

}  // namespace

std::string CopyMakerStamp() {
  // Raise the revision with every change to the resampler, the colour step or the encoder that
  // changes output. 2: copies in sRGB, without a profile.
  constexpr int kRevision = 2;
  std::string stamp = "lumetry-copies/" + std::to_string(kRevision);
#ifdef LIBJPEG_TURBO_VERSION
#define LUMETRY_TEXT(x) #x
#define LUMETRY_EXPAND(x) LUMETRY_TEXT(x)
  stamp += " libjpeg-turbo/" LUMETRY_EXPAND(LIBJPEG_TURBO_VERSION);
#undef LUMETRY_EXPAND
#undef LUMETRY_TEXT
#else
  stamp += " libjpeg/" + std::to_string(JPEG_LIB_VERSION);
#endif
  stamp += " lcms/" + std::to_string(LCMS_VERSION);
  return stamp;
}

std::vector<std::string> LibraryVersions() {
  std::vector<std::string> versions;
#ifdef LIBJPEG_TURBO_VERSION
#define LUMETRY_TEXT(x) #x
#define LUMETRY_EXPAND(x) LUMETRY_TEXT(x)
  versions.push_back("libjpeg-turbo " LUMETRY_EXPAND(LIBJPEG_TURBO_VERSION));
#undef LUMETRY_EXPAND
#undef LUMETRY_TEXT
#else
  versions.push_back("libjpeg " + std::to_string(JPEG_LIB_VERSION / 10) + "." +
                     std::to_string(JPEG_LIB_VERSION % 10));
#endif
  versions.push_back(std::string("libpng ") + png_get_libpng_ver(nullptr));
  versions.push_back(FirstLine(TIFFGetVersion()));
  versions.push_back("giflib " + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) +
                     "." + std::to_string(GIFLIB_RELEASE));
  versions.push_back(std::string("OpenJPEG ") + opj_version());
  const int webp = WebPGetDecoderVersion();
  versions.push_back("libwebp " + std::to_string(webp >> 16 & 0xff) + "." +
                     std::to_string(webp >> 8 & 0xff) + "." + std::to_string(webp & 0xff));
  versions.push_back(AvifVersion());
  versions.push_back(std::string("libheif ") + heif_get_version());
  versions.push_back(std::string("LibRaw ") + libraw_version());
  versions.push_back(std::string("libmng ") + mng_version_text());
  versions.push_back("stb_image 2.27");  // header-only: the version compiled in
  versions.push_back(std::string("zlib ") + zlibVersion());
  const int lcms = cmsGetEncodedCMMversion();
  versions.push_back("LittleCMS " + std::to_string(lcms / 1000) + "." +
                     std::to_string(lcms / 10 % 100));
  versions.push_back("Exiv2 " + MetadataLibraryVersion());
  return versions;
}

}  // namespace lumetry::imaging
