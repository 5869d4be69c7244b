// WebP (libwebp) and AVIF (libavif) copies, beside the JPEG copies and matched to them: each
// format's settings are chosen from the JPEG quality and the copy's size so that its copy is as
// close to the picture as the JPEG copy, by butteraugli.
//
// How the tables below were measured: `bash bench/format_quality.sh --explore` encodes copies of
// the eleven wallpaper photos of the tests (longer side 100, 200, 500 and 1000 pixels, made as
// the gallery makes them) as JPEG at each quality 90..100 and in each format at many settings,
// and finds by interpolation the setting whose mean butteraugli 3-norm over the photos equals
// the JPEG copies'. At that setting the max-norm (the worst spot) is also 7 to 19% below the
// JPEG copies', in every format and size: the copies are no farther from the picture by either
// measure. `bash bench/format_quality.sh` prints bytes, both distances and the encode time of
// the copies these tables give.
//
// AVIF: libaom, 4:4:4, speed 8 (9 above 700 pixels), one thread. Of the AV1 encoders libavif
// 0.11 offers, aom gave the fewest bytes for the time: rav1e at speed 8 saved another 10% of the
// bytes in 6 times aom's time (on threads of its own), and at speed 10 took twice aom's time for
// 10% more bytes; SVT-AV1 1.4 takes only 4:2:0 colour with even sides of 64 pixels or more, and
// took 3 times aom's time for 25% more bytes. 4:4:4 beats 4:2:0 at every size, by 20% of the
// bytes and more, and alone reaches the JPEG copies' distance at qualities above 96 (the JPEG
// copies are 4:2:0 too, but AV1's 4:2:0 loses more). Speed 8 costs 0 to 3% more bytes than 7 and
// 3 to 5% more than 6, in 40 to 80% of their time. Against the JPEG copies, the AVIF copies take
// about 0.56 of the bytes at 100 pixels, 0.58 at 200, 0.70 at 500 and 1.0 at 1000: at these high
// qualities AV1's gain fades as the copies grow. aom's quantisation matrices (enable-qm) saved 5%
// at 1000 pixels but no longer reached qualities 99 and 100.
//
// WebP: libwebp's photo preset at method 4, with sharp RGB to YUV conversion (15 to 25% fewer
// bytes than without, for 15 to 40% more time); method 6 saves 2 to 4% more in twice the time.
// About 0.55 of the JPEG bytes at 100 pixels, 0.62 at 200, 0.88 at 500 and 1.1 at 1000. WebP's
// best lossy copy stays farther from the picture than the JPEG copies at the higher qualities of
// the larger sizes (the 100s in the table); there it is made at quality 100, as close as it goes.
//
// Copy sizes between those measured take settings interpolated on the logarithm of the longer
// side; sizes outside take the nearest. JPEG qualities below 90, never measured, carry on the
// trend of 90..95.

#include <avif/avif.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "imaging/image.h"

namespace lumetry::imaging {
namespace {

Error EncodeError(const std::string& cause) { return Error{"", "", cause}; }

// What both encoders refuse alike, with EncodeJpeg's words; empty when the picture will do.
std::string Unfit(const Image& image, const char* format) {
  if (image.empty() || image.width < 1 || image.height < 1) return "there is no picture to encode";
  if (image.channels != 1 && image.channels != 3) {
    return std::string(format) + " can save only RGB or GreyScale images";
  }
  if (image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height)) {
    return "the picture's pixels do not fill its size";
  }
  return "";
}

// One format's setting for JPEG qualities 90..100, measured at each copy size of kSides.
using Row = std::array<double, 11>;
constexpr int kSides[] = {100, 200, 500, 1000};

// libwebp's quality (0..100); 100 where WebP cannot come as close as the JPEG copy.
constexpr Row kWebpQuality[] = {
    {86.4, 87.2, 88.1, 89.0, 90.0, 90.7, 91.8, 92.7, 93.6, 94.0, 94.5},  // 100 px
    {87.6, 88.3, 89.2, 90.1, 91.4, 92.4, 93.5, 94.2, 95.2, 96.0, 96.6},  // 200 px
    {91.0, 91.8, 92.6, 93.4, 94.4, 95.8, 97.6, 100, 100, 100, 100},      // 500 px
    {93.5, 94.3, 95.1, 96.6, 98.6, 100, 100, 100, 100, 100, 100},        // 1000 px
};

// libavif's quantizer (1..63; 0 would be lossless), rounded after interpolation; 1 where AVIF
// cannot come as close as the JPEG copy. Speeds 8 and 9 need the same.
constexpr Row kAvifQuantizer[] = {
    {20.0, 18.9, 17.7, 16.6, 15.5, 14.6, 13.2, 11.9, 11.0, 10.5, 10.2},  // 100 px
    {16.7, 16.0, 15.0, 14.2, 12.8, 11.7, 10.4, 9.6, 8.6, 7.9, 7.6},      // 200 px
    {11.5, 10.7, 9.8, 8.7, 7.6, 6.7, 5.8, 5.1, 4.5, 3.8, 3.1},           // 500 px
    {7.8, 7.2, 6.6, 5.7, 4.9, 4.2, 3.5, 2.8, 2.2, 1.1, 1},               // 1000 px
};

// libaom's speed: 9 costs 10 to 15% more bytes than 8 up to 500 pixels, but only 1% at 1000 in
// a third of the time.
int AvifSpeed(int longerSide) { return longerSide > 700 ? 9 : 8; }

// The setting for `jpegQuality` (clamped to 1..100) in a copy whose longer side is `side`.
double SettingFor(const Row (&table)[4], int jpegQuality, int side) {
  const int q = std::clamp(jpegQuality, 1, 100);
  auto at = [q](const Row& row) {
    if (q >= 90) return row[q - 90];
    return row[0] + (row[5] - row[0]) / 5 * (q - 90);  // the trend of 90..95, carried on
  };
  const double logSide = std::log(static_cast<double>(std::max(side, 1)));
  if (logSide <= std::log(kSides[0])) return at(table[0]);
  for (std::size_t i = 1; i < std::size(kSides); ++i) {
    const double upper = std::log(kSides[i]);
    if (logSide <= upper) {
      const double lower = std::log(kSides[i - 1]);
      const double t = (logSide - lower) / (upper - lower);
      return at(table[i - 1]) + t * (at(table[i]) - at(table[i - 1]));
    }
  }
  return at(table[std::size(kSides) - 1]);
}

int LongerSide(const Image& image) { return std::max(image.width, image.height); }

const char* WebpProblem(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the picture's size is out of range";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "the picture is too large for WebP at this quality";
    default:
      return "the encoder failed";
  }
}

struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
  void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};

// A grey picture as RGB rows, for WebP, which has no grey mode. (AVIF codes grey as 4:0:0,
// straight from the grey samples.)
std::vector<std::uint8_t> AsRgb(const Image& image) {
  std::vector<std::uint8_t> rgb(image.pixels.size() * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = image.pixels[i];
  }
  return rgb;
}

struct EncoderFree {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct ImageFree {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct OutputFree {
  void operator()(avifRWData* data) const { avifRWDataFree(data); }
};

}  // namespace

Result<std::vector<std::uint8_t>> EncodeWebp(const Image& image, int jpegQuality) {
  if (const std::string unfit = Unfit(image, "WebP"); !unfit.empty()) return EncodeError(unfit);
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) {
    return EncodeError("the picture is too large for WebP");
  }
  const double quality =
      std::clamp(SettingFor(kWebpQuality, jpegQuality, LongerSide(image)), 0.0, 100.0);
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, static_cast<float>(quality))) {
    return EncodeError("WebP encoding failed (the library is too old)");
  }
  config.method = 4;
  config.use_sharp_yuv = 1;
  config.thread_level = 0;
  if (!WebPValidateConfig(&config)) return EncodeError("WebP encoding failed (bad settings)");

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return EncodeError("WebP encoding failed (library mismatch)");
  std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
  picture.width = image.width;
  picture.height = image.height;
  // Imported as ARGB, so that the conversion to YUV happens in WebPEncode, which alone knows
  // use_sharp_yuv; an import to YUV would convert at once, the plain way.
  picture.use_argb = 1;
  const std::vector<std::uint8_t> grey =
      image.channels == 1 ? AsRgb(image) : std::vector<std::uint8_t>{};
  const std::uint8_t* rgb = image.channels == 1 ? grey.data() : image.pixels.data();
  if (!WebPPictureImportRGB(&picture, rgb, image.width * 3)) {
    return EncodeError("WebP encoding failed (out of memory)");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  std::unique_ptr<WebPMemoryWriter, WriterClear> output(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture)) {
    return EncodeError(std::string("WebP encoding failed (") + WebpProblem(picture.error_code) +
                       ")");
  }
  return std::vector<std::uint8_t>(writer.mem, writer.mem + writer.size);
}

Result<std::vector<std::uint8_t>> EncodeAvif(const Image& image, int jpegQuality) {
  if (const std::string unfit = Unfit(image, "AVIF"); !unfit.empty()) return EncodeError(unfit);
  const int quantizer = std::clamp(
      static_cast<int>(std::lround(SettingFor(kAvifQuantizer, jpegQuality, LongerSide(image)))), 1,
      AVIF_QUANTIZER_WORST_QUALITY);
  const avifPixelFormat format =
      image.channels == 1 ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV444;
  std::unique_ptr<avifImage, ImageFree> picture(
      avifImageCreate(static_cast<std::uint32_t>(image.width),
                      static_cast<std::uint32_t>(image.height), 8, format));
  if (!picture) return EncodeError("AVIF encoding failed (out of memory)");
  picture->yuvRange = AVIF_RANGE_FULL;
  picture->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  picture->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  picture->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  if (image.channels == 1) {
    if (avifImageAllocatePlanes(picture.get(), AVIF_PLANES_YUV) != AVIF_RESULT_OK) {
      return EncodeError("AVIF encoding failed (out of memory)");
    }
    for (int y = 0; y < image.height; ++y) {
      std::copy_n(image.row(y), image.width,
                  picture->yuvPlanes[AVIF_CHAN_Y] + picture->yuvRowBytes[AVIF_CHAN_Y] * y);
    }
  } else {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, picture.get());
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = const_cast<std::uint8_t*>(image.pixels.data());  // only read
    rgb.rowBytes = static_cast<std::uint32_t>(image.rowBytes());
    if (const avifResult result = avifImageRGBToYUV(picture.get(), &rgb);
        result != AVIF_RESULT_OK) {
      return EncodeError(std::string("AVIF encoding failed (") + avifResultToString(result) + ")");
    }
  }

  std::unique_ptr<avifEncoder, EncoderFree> encoder(avifEncoderCreate());
  if (!encoder) return EncodeError("AVIF encoding failed (out of memory)");
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->maxThreads = 1;
  encoder->speed = AvifSpeed(LongerSide(image));
  encoder->minQuantizer = encoder->maxQuantizer = quantizer;
  avifRWData data = AVIF_DATA_EMPTY;
  std::unique_ptr<avifRWData, OutputFree> output(&data);
  if (const avifResult result = avifEncoderWrite(encoder.get(), picture.get(), &data);
      result != AVIF_RESULT_OK) {
    std::string cause = std::string("AVIF encoding failed (") + avifResultToString(result);
    if (encoder->diag.error[0]) cause += std::string(": ") + encoder->diag.error;
    return EncodeError(cause + ")");
  }
  return std::vector<std::uint8_t>(data.data, data.data + data.size);
}

}  // namespace lumetry::imaging
