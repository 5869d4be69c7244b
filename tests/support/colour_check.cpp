/*
 * Builds colour profiles and CMYK JPEGs in memory, converts samples to sRGB with LittleCMS and
 * measures how far two pictures differ. The pieces chain: a JPEG made here can be read back as
 * stored samples plus its profile, converted through that profile, and compared with another sRGB
 * picture in Lab. Adobe's ink inversion survives the reading, so the sample format given to the
 * conversion must account for it. Unusable profiles, fatal JPEG errors and mismatched pictures
 * come back as an empty optional.
 */
#include "support/colour_check.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/jpeg_fixture.h"

namespace lumetry::testing {

Bytes SavedProfile(cmsHPROFILE profile, const char* description) {
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  // The tag keeps its own copy of the text, so this one can go before the profile is saved.
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  // With no buffer this call only reports the size needed; the second one fills the bytes.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

namespace {

// In the order LittleCMS's type 4 curve takes them: g, a, b, c, d, for (aX + b)^g from d upwards
// and cX below it. So 0.5 gives about 0.214, and 0.02 gives 0.02 / 12.92, about 0.0015.
const cmsFloat64Number kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};

}  // namespace

Bytes DisplayP3Profile() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
  // One curve serves all three channels; the profile copies it, so it is freed once.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return SavedProfile(profile, "Display P3");
}

cmsHPROFILE NewSrgbGreyProfile() {
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return profile;
}

std::optional<imaging::Image> ConvertedToSrgb(const void* samples, cmsUInt32Number format,
                                              const Bytes& profile, int width, int height,
                                              int channels) {
  imaging::Image out;
  out.width = width;
  out.height = height;
  out.channels = channels;
  out.pixels.resize(out.rowBytes() * height);
  cmsHPROFILE from =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  if (!from) return std::nullopt;
  cmsHPROFILE to = channels == 1 ? NewSrgbGreyProfile() : cmsCreate_sRGBProfile();
  // Picks both the intent and the flags below. A profile of primaries and curves alone, like
  // DisplayP3Profile's, has no table and takes the colorimetric branch.
  const bool table = cmsIsCLUT(from, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
  cmsHTRANSFORM transform =
      cmsCreateTransform(from, format, to, channels == 1 ? TYPE_GRAY_8 : TYPE_RGB_8,
                         table ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC,
                         table ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION);
  if (transform) {
    // The count is in pixels, not bytes, and covers the whole picture in one go, so the rows of
    // `samples` must follow each other without padding.
    cmsDoTransform(transform, samples, out.pixels.data(),
                   static_cast<cmsUInt32Number>(width) * static_cast<cmsUInt32Number>(height));
    cmsDeleteTransform(transform);
  }
  // Both profiles are closed before the transform is checked, so a failed one leaks neither.
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  if (!transform) return std::nullopt;
  return out;
}

Bytes CmykJpeg(const std::vector<std::uint8_t>& inks, int width, int height, const Bytes& profile) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  return CompressedJpeg(
      width, height, 4, JCS_CMYK,
      [](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 95, TRUE);
        // ReadStoredJpeg takes this marker as the sign that CMYK samples are inverted.
        info.write_Adobe_marker = TRUE;
      },
      [&](int y, JSAMPLE* row) {
        // Ink 255 is stored as 0, ink 64 as 191 and ink 0 as 255.
        const std::uint8_t* in = inks.data() + rowBytes * static_cast<std::size_t>(y);
        std::transform(in, in + rowBytes, row,
                       [](std::uint8_t ink) { return static_cast<std::uint8_t>(255 - ink); });
      },
      profile);
}

namespace {

// `manager` must stay the first member: libjpeg holds only a pointer to it, which JumpOut casts
// back to the whole struct.
struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's error_exit must not return, and its default ends the process.
[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1);
}

}  // namespace

std::optional<StoredJpeg> ReadStoredJpeg(const Bytes& jpeg) {
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOut;
  // Set before the jump point: the decoder writes into it, and a jump back must see the writes.
  auto stored = std::make_unique<StoredJpeg>();
  // Fatal errors from the calls below land here. `info` began zeroed, so destroying it works even
  // if creation failed.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // Profiles travel in APP2 markers, which libjpeg drops unless told to keep them before the
  // header is read.
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
    stored->profile.assign(icc, icc + iccSize);
    // The profile was allocated with malloc for the caller to free.
    std::free(icc);
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // YCCK is turned into CMYK too, but libjpeg leaves any inversion in place.
  info.out_color_space = cmyk ? JCS_CMYK : info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  stored->width = static_cast<int>(info.output_width);
  stored->height = static_cast<int>(info.output_height);
  stored->channels = info.output_components;
  stored->adobeInverted = cmyk && info.saw_Adobe_marker;
  const std::size_t stride = std::size_t{info.output_width} * info.output_components;
  stored->samples.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out afresh each
    // time.
    JSAMPROW row = stored->samples.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return std::move(*stored);
}

namespace {

// sRGB pixels in Lab, as LittleCMS's own sRGB sees them.
std::vector<cmsCIELab> Lab(const imaging::Image& image) {
  cmsHPROFILE from = image.channels == 1 ? NewSrgbGreyProfile() : cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // Lab comes out as doubles, so small differences are not rounded away.
  cmsHTRANSFORM toLab = cmsCreateTransform(from, image.channels == 1 ? TYPE_GRAY_8 : TYPE_RGB_8,
                                           lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<cmsCIELab> out(static_cast<std::size_t>(image.width) * image.height);
  cmsDoTransform(toLab, image.pixels.data(), out.data(), static_cast<cmsUInt32Number>(out.size()));
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(from);
  return out;
}

}  // namespace

// Empty pictures are refused as well, since the mean and the percentile both need at least one
// pixel.
std::optional<ColourDifference> DeltaE2000(const imaging::Image& a, const imaging::Image& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels ||
      (a.channels != 1 && a.channels != 3) || a.pixels.empty()) {
    return std::nullopt;
  }
  const std::vector<cmsCIELab> labA = Lab(a), labB = Lab(b);
  std::vector<double> differences(labA.size());
  double sum = 0;
  for (std::size_t i = 0; i < labA.size(); ++i) {
    differences[i] = cmsCIE2000DeltaE(&labA[i], &labB[i], 1, 1, 1);
    sum += differences[i];
  }
  std::sort(differences.begin(), differences.end());
  // With 200 pixels this takes index 198 of the sorted differences; with one pixel, index 0.
  return ColourDifference{sum / differences.size(), differences[differences.size() * 99 / 100]};
}

}  // namespace lumetry::testing
