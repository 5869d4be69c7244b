// lumetry-format-quality [--explore [--only NAME]...] [--sizes N,N...] PHOTO...: how the WebP and
// AVIF copies compare with the JPEG copies of the same photos, judged by butteraugli (libjxl's).
//
// Each photo is decoded (to sRGB) and resampled as the gallery does: a copy whose longer side is
// 500 or 1000 pixels made from the photo, and one of 100 or 200 made from a copy five times as
// large, as small copies are made from medium ones. Each copy is encoded, decoded again and
// compared with the copy before encoding; the figures are means over the photos at one size:
// bytes, butteraugli's 3-norm and its max-norm, and the CPU time of the encode alone (the
// process's, on every thread: CPU time, not wall time, so that other work on the machine counts
// little).
//
// Plain: for each JPEG quality 90..100, EncodeJpeg against EncodeWebp and EncodeAvif as they
// stand, matched to that quality.
// --explore: sweeps each candidate encoder setting (WebP method, sharp YUV, noise shaping and
// loop filter; AVIF through aom at several speeds, rav1e and SVT-AV1, 4:2:0 and 4:4:4) over its
// quality or quantizer, and prints, for each JPEG quality, the setting's value and its bytes
// where its mean 3-norm equals the JPEG copies' (interpolated between the two nearest values
// swept), then one line per candidate: bytes against JPEG over 90..100 and the encode time.
// This is how the tables in src/imaging/encoders/webp_avif.cpp were chosen.
#include <avif/avif.h>
#include <jxl/butteraugli.h>
#include <time.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace {

using lumetry::imaging::Image;
using Bytes = std::vector<std::uint8_t>;

// The process's CPU time: rav1e encodes on threads of its own, even when told to use one.
double CpuMs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The copy of `source` whose longer side is `side`, as the gallery sizes it.
std::optional<Image> CopyOf(const Image& source, int side) {
  const int longer = std::max(source.width, source.height);
  if (longer < side) return std::nullopt;
  const double scale = static_cast<double>(side) / longer;
  const int width = std::max(1, static_cast<int>(std::lround(source.width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(source.height * scale)));
  auto copy = lumetry::imaging::Resample(source, width, height);
  if (!copy) return std::nullopt;
  return std::move(*copy);
}

// Decoded RGB, or empty when the bytes do not decode to the copy's size.
using Decoder = std::function<Bytes(const Bytes&, int width, int height)>;

Bytes DecodeJpeg(const Bytes& bytes, int width, int height) {
  auto image = lumetry::imaging::DecodeImage(bytes);
  if (!image || image->width != width || image->height != height || image->channels != 3) return {};
  return std::move(image->pixels);
}

Bytes DecodeWebp(const Bytes& bytes, int width, int height) {
  int w = 0, h = 0;
  std::uint8_t* rgb = WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h);
  Bytes pixels;
  if (rgb && w == width && h == height) pixels.assign(rgb, rgb + std::size_t{3} * w * h);
  WebPFree(rgb);
  return pixels;
}

Bytes DecodeAvif(const Bytes& bytes, int width, int height) {
  std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(),
                                                               avifDecoderDestroy);
  std::unique_ptr<avifImage, void (*)(avifImage*)> image(avifImageCreateEmpty(), avifImageDestroy);
  if (avifDecoderReadMemory(decoder.get(), image.get(), bytes.data(), bytes.size()) !=
          AVIF_RESULT_OK ||
      static_cast<int>(image->width) != width || static_cast<int>(image->height) != height) {
    return {};
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  Bytes pixels(std::size_t{3} * width * height);
  rgb.pixels = pixels.data();
  rgb.rowBytes = static_cast<std::uint32_t>(3 * width);
  if (avifImageYUVToRGB(image.get(), &rgb) != AVIF_RESULT_OK) return {};
  return pixels;
}

struct Distance {
  double norm3 = 0;
  double max = 0;
};

Distance Butteraugli(const Image& copy, const Bytes& decoded) {
  static JxlButteraugliApi* api = JxlButteraugliApiCreate(nullptr);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlButteraugliResult* result =
      JxlButteraugliCompute(api, copy.width, copy.height, &format, copy.pixels.data(),
                            copy.pixels.size(), &format, decoded.data(), decoded.size());
  if (!result) {
    std::fprintf(stderr, "butteraugli failed\n");
    std::exit(1);
  }
  const Distance d{JxlButteraugliResultGetDistance(result, 3),
                   JxlButteraugliResultGetMaxDistance(result)};
  JxlButteraugliResultDestroy(result);
  return d;
}

// Means over the photos of one size.
struct Point {
  double bytes = 0;
  double norm3 = 0;
  double max = 0;
  double ms = 0;
  int failures = 0;
};

using Encoder = std::function<std::optional<Bytes>(const Image&)>;

Point Measure(const std::vector<Image>& copies, const Encoder& encode, const Decoder& decode) {
  Point point;
  for (const Image& copy : copies) {
    const double start = CpuMs();
    const std::optional<Bytes> bytes = encode(copy);
    point.ms += CpuMs() - start;
    const Bytes decoded = bytes ? decode(*bytes, copy.width, copy.height) : Bytes{};
    if (decoded.empty()) {
      ++point.failures;
      continue;
    }
    const Distance d = Butteraugli(copy, decoded);
    point.bytes += static_cast<double>(bytes->size());
    point.norm3 += d.norm3;
    point.max += d.max;
  }
  const double n = static_cast<double>(copies.size());
  point.bytes /= n;
  point.norm3 /= n;
  point.max /= n;
  point.ms /= n;
  return point;
}

template <class T>
std::optional<Bytes> Take(lumetry::Result<T> result) {
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().Message().c_str());
    return std::nullopt;
  }
  return std::move(*result);
}

// --- Candidate encoders for --explore: the knobs encoders/webp_avif.cpp sets, all of them open.

// `plain`: no spatial noise shaping and no loop filter, which spend bits where the eye notices
// least and smooth the picture, against the photo preset's 80 and 30.
std::optional<Bytes> WebpWith(const Image& image, float quality, int method, bool sharp,
                              bool plain) {
  WebPConfig config;
  WebPConfigPreset(&config, WEBP_PRESET_PHOTO, quality);
  config.method = method;
  config.use_sharp_yuv = sharp;
  if (plain) config.sns_strength = config.filter_strength = 0;
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.width = image.width;
  picture.height = image.height;
  picture.use_argb = 1;  // converted to YUV by WebPEncode, which alone knows use_sharp_yuv
  WebPPictureImportRGB(&picture, image.pixels.data(), image.width * 3);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  std::optional<Bytes> out;
  if (WebPEncode(&config, &picture)) out = Bytes(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return out;
}

// `options`: aom's own, key=value.
std::optional<Bytes> AvifWith(const Image& image, int quantizer, avifCodecChoice codec, int speed,
                              avifPixelFormat format,
                              const std::vector<std::pair<std::string, std::string>>& options) {
  avifImage* picture = avifImageCreate(image.width, image.height, 8, format);
  picture->yuvRange = AVIF_RANGE_FULL;
  picture->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  picture->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  picture->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, picture);
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.pixels = const_cast<std::uint8_t*>(image.pixels.data());
  rgb.rowBytes = static_cast<std::uint32_t>(image.rowBytes());
  std::optional<Bytes> out;
  if (avifImageRGBToYUV(picture, &rgb) == AVIF_RESULT_OK) {
    avifEncoder* encoder = avifEncoderCreate();
    encoder->codecChoice = codec;
    encoder->maxThreads = 1;
    encoder->speed = speed;
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    for (const auto& [key, value] : options) {
      avifEncoderSetCodecSpecificOption(encoder, key.c_str(), value.c_str());
    }
    avifRWData data = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(encoder, picture, &data) == AVIF_RESULT_OK) {
      out = Bytes(data.data, data.data + data.size);
    }
    avifRWDataFree(&data);
    avifEncoderDestroy(encoder);
  }
  avifImageDestroy(picture);
  return out;
}

struct Candidate {
  std::string name;
  std::vector<double> values;  // swept, in order of falling distance
  std::function<std::optional<Bytes>(const Image&, double)> encode;
  Decoder decode;
  // SVT-AV1 (1.4 through libavif 0.11) takes only 4:2:0 colour with even sides of 64 pixels or
  // more: it is judged on the copies less their last odd row or column, and fails on the small.
  bool evenSides = false;
};

Image EvenSides(const Image& copy) {
  Image even;
  even.width = copy.width & ~1;
  even.height = copy.height & ~1;
  even.channels = copy.channels;
  for (int y = 0; y < even.height; ++y) {
    even.pixels.insert(even.pixels.end(), copy.row(y), copy.row(y) + even.rowBytes());
  }
  return even;
}

std::vector<Candidate> Candidates() {
  std::vector<Candidate> all;
  const std::vector<double> webpValues{70, 75, 80, 84, 88, 90, 92, 94, 96, 98, 100};
  struct Webp {
    const char* name;
    int method;
    bool sharp;
    bool plain;
  };
  for (const Webp& webp : {Webp{"webp m4", 4, false, false},
                           {"webp m4 sharp", 4, true, false},
                           {"webp m6 sharp", 6, true, false},
                           {"webp m4 plain", 4, false, true},
                           {"webp m4 sharp plain", 4, true, true}}) {
    all.push_back({webp.name, webpValues,
                   [webp](const Image& image, double q) {
                     return WebpWith(image, static_cast<float>(q), webp.method, webp.sharp,
                                     webp.plain);
                   },
                   DecodeWebp});
  }
  // Quantizer 0 would be lossless; the copies never go there.
  const std::vector<double> avifValues{40, 33, 28, 24, 20, 17, 14, 12, 10, 8, 6, 5, 4, 3, 2, 1};
  struct Av1 {
    const char* name;
    avifCodecChoice codec;
    int speed;
  };
  for (const Av1& av1 : {Av1{"aom s6", AVIF_CODEC_CHOICE_AOM, 6},
                         {"aom s7", AVIF_CODEC_CHOICE_AOM, 7},
                         {"aom s8", AVIF_CODEC_CHOICE_AOM, 8},
                         {"aom s9", AVIF_CODEC_CHOICE_AOM, 9},
                         {"rav1e s8", AVIF_CODEC_CHOICE_RAV1E, 8},
                         {"rav1e s10", AVIF_CODEC_CHOICE_RAV1E, 10},
                         {"svt s8", AVIF_CODEC_CHOICE_SVT, 8},
                         {"svt s10", AVIF_CODEC_CHOICE_SVT, 10}}) {
    for (const auto& [format, label] :
         {std::pair{AVIF_PIXEL_FORMAT_YUV420, " 420"}, {AVIF_PIXEL_FORMAT_YUV444, " 444"}}) {
      all.push_back({std::string(av1.name) + label, avifValues,
                     [av1, format](const Image& image, double q) {
                       return AvifWith(image, static_cast<int>(q), av1.codec, av1.speed, format,
                                       {});
                     },
                     DecodeAvif, av1.codec == AVIF_CODEC_CHOICE_SVT});
    }
  }
  // aom's own knobs at speed 8, 4:4:4: quantisation matrices (coarser steps for the finer
  // detail, as JPEG's tables have), fewer bits for chroma, and tuning for SSIM.
  using Options = std::vector<std::pair<std::string, std::string>>;
  const std::pair<const char*, Options> tunings[] = {
      {"aom s8 444 qm", {{"enable-qm", "1"}}},
      {"aom s8 444 chroma-deltaq", {{"enable-chroma-deltaq", "1"}}},
      {"aom s8 444 qm chroma-deltaq", {{"enable-qm", "1"}, {"enable-chroma-deltaq", "1"}}},
      {"aom s8 444 ssim", {{"tune", "ssim"}}}};
  for (const auto& [name, options] : tunings) {
    all.push_back({name, avifValues,
                   [options](const Image& image, double q) {
                     return AvifWith(image, static_cast<int>(q), AVIF_CODEC_CHOICE_AOM, 8,
                                     AVIF_PIXEL_FORMAT_YUV444, options);
                   },
                   DecodeAvif});
  }
  return all;
}

// --- Output

struct Options {
  bool explore = false;
  std::vector<int> sizes{500, 100, 1000, 200};
  std::vector<std::string> only;  // with --explore: candidates whose name contains one of these
  std::vector<std::string> photos;
};

// The copies of every photo at `side`: 500 and 1000 from the photo, 100 and 200 from the
// copy five times their size, as the gallery makes small copies from medium ones.
std::vector<Image> Copies(const std::vector<Image>& photos, int side) {
  std::vector<Image> copies;
  for (const Image& photo : photos) {
    std::optional<Image> copy;
    if (side <= 250) {
      if (auto medium = CopyOf(photo, side * 5)) copy = CopyOf(*medium, side);
    } else {
      copy = CopyOf(photo, side);
    }
    if (copy) copies.push_back(std::move(*copy));
  }
  return copies;
}

std::vector<Point> JpegPoints(const std::vector<Image>& copies) {
  std::vector<Point> points;
  for (int q = 90; q <= 100; ++q) {
    points.push_back(Measure(
        copies, [q](const Image& image) { return Take(lumetry::imaging::EncodeJpeg(image, q)); },
        DecodeJpeg));
  }
  return points;
}

void Plain(const std::vector<Image>& copies, int side) {
  const std::vector<Point> jpeg = JpegPoints(copies);
  std::printf(
      "\n%d px (%zu copies): means a copy; d3 = butteraugli 3-norm, max = max-norm, "
      "ms = encode CPU time\n",
      side, copies.size());
  std::printf("%-4s | %8s %6s %6s %6s | %8s %6s %6s %6s %5s | %8s %6s %6s %6s %5s\n", "q", "JPEG B",
              "d3", "max", "ms", "WebP B", "d3", "max", "ms", "B/J", "AVIF B", "d3", "max", "ms",
              "B/J");
  for (int q = 90; q <= 100; ++q) {
    const Point& j = jpeg[q - 90];
    const Point w = Measure(
        copies, [q](const Image& image) { return Take(lumetry::imaging::EncodeWebp(image, q)); },
        DecodeWebp);
    const Point a = Measure(
        copies, [q](const Image& image) { return Take(lumetry::imaging::EncodeAvif(image, q)); },
        DecodeAvif);
    std::printf(
        "%-4d | %8.0f %6.3f %6.3f %6.2f | %8.0f %6.3f %6.3f %6.2f %5.2f | %8.0f %6.3f %6.3f "
        "%6.2f %5.2f\n",
        q, j.bytes, j.norm3, j.max, j.ms, w.bytes, w.norm3, w.max, w.ms, w.bytes / j.bytes, a.bytes,
        a.norm3, a.max, a.ms, a.bytes / j.bytes);
    if (w.failures + a.failures > 0) {
      std::printf("     %d WebP and %d AVIF copies failed\n", w.failures, a.failures);
    }
  }
}

void Explore(const std::vector<Image>& copies, int side, const std::vector<std::string>& only) {
  const std::vector<Point> jpeg = JpegPoints(copies);
  std::printf("\n%d px (%zu copies)\nJPEG d3:", side, copies.size());
  for (const Point& j : jpeg) std::printf(" %.3f", j.norm3);
  std::printf("\nJPEG bytes:");
  for (const Point& j : jpeg) std::printf(" %.0f", j.bytes);
  std::printf("\n");
  for (const Candidate& candidate : Candidates()) {
    if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& part) {
          return candidate.name.find(part) != std::string::npos;
        })) {
      continue;
    }
    std::vector<Image> even;
    if (candidate.evenSides) {
      for (const Image& copy : copies) even.push_back(EvenSides(copy));
    }
    std::vector<Point> curve;
    for (double value : candidate.values) {
      curve.push_back(Measure(
          candidate.evenSides ? even : copies,
          [&](const Image& image) { return candidate.encode(image, value); }, candidate.decode));
    }
    if (std::any_of(curve.begin(), curve.end(), [](const Point& p) { return p.failures > 0; })) {
      std::printf("%-14s some copies failed to encode or decode\n", candidate.name.c_str());
      continue;
    }
    // For each quality, the first pair of swept values whose 3-norm crosses the JPEG copies'.
    double bytes = 0, jpegBytes = 0, ms = 0;
    int matched = 0;
    std::string values, ratios, maxes;
    for (int q = 90; q <= 100; ++q) {
      const double target = jpeg[q - 90].norm3;
      std::optional<std::size_t> at;
      for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        if (curve[i].norm3 >= target && curve[i + 1].norm3 <= target) {
          at = i;
          break;
        }
      }
      char text[64];
      if (!at) {
        values += "    -";
        ratios += "    -";
        maxes += "    -";
        continue;
      }
      const Point& a = curve[*at];
      const Point& b = curve[*at + 1];
      const double t = a.norm3 == b.norm3 ? 0 : (a.norm3 - target) / (a.norm3 - b.norm3);
      const double value =
          candidate.values[*at] + t * (candidate.values[*at + 1] - candidate.values[*at]);
      const double atBytes = a.bytes + t * (b.bytes - a.bytes);
      std::snprintf(text, sizeof text, " %4.1f", value);
      values += text;
      std::snprintf(text, sizeof text, " %4.2f", atBytes / jpeg[q - 90].bytes);
      ratios += text;
      std::snprintf(text, sizeof text, " %4.2f", (a.max + t * (b.max - a.max)) / jpeg[q - 90].max);
      maxes += text;
      bytes += atBytes;
      jpegBytes += jpeg[q - 90].bytes;
      ms += a.ms + t * (b.ms - a.ms);
      ++matched;
    }
    std::printf("%-14s value@q90..100:%s\n%-14s bytes/JPEG:    %s\n%-14s max/JPEG max:  %s\n",
                candidate.name.c_str(), values.c_str(), "", ratios.c_str(), "", maxes.c_str());
    if (matched > 0) {
      std::printf(
          "%-14s SUMMARY %d px: bytes/JPEG %.3f over %d qualities, %.2f ms a copy "
          "(JPEG %.2f ms)\n",
          candidate.name.c_str(), side, bytes / jpegBytes, matched, ms / matched, jpeg[5].ms);
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--explore") {
      options.explore = true;
    } else if (arg == "--only" && i + 1 < argc) {
      options.only.push_back(argv[++i]);
    } else if (arg == "--sizes" && i + 1 < argc) {
      options.sizes.clear();
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        options.sizes.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p) break;
      }
    } else {
      options.photos.push_back(arg);
    }
  }
  if (options.photos.empty()) {
    std::fprintf(stderr, "usage: %s [--explore [--only NAME]...] [--sizes N,N...] PHOTO...\n",
                 argv[0]);
    return 2;
  }
  std::vector<Image> photos;
  lumetry::imaging::LoadOptions load;
  load.toSrgb = true;
  for (const std::string& path : options.photos) {
    auto photo = lumetry::imaging::LoadImage(path, load);
    if (!photo) {
      std::fprintf(stderr, "%s\n", photo.error().Message().c_str());
      return 1;
    }
    photos.push_back(std::move(*photo));
  }
  for (int side : options.sizes) {
    const std::vector<Image> copies = Copies(photos, side);
    if (copies.empty()) continue;
    if (options.explore) {
      Explore(copies, side, options.only);
    } else {
      Plain(copies, side);
    }
    std::fflush(stdout);
  }
  return 0;
}
