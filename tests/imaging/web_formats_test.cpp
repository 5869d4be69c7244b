// The WebP and AVIF copies, read back through our own decoder (libwebp, and libheif for AVIF):
// the same size, colour or grey as given, close to the picture, with nothing in the file beside
// the picture and a statement that it is sRGB. How close they are to the JPEG copies is measured
// by bench/format_quality.sh, not here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Encoder = Result<Bytes> (*)(const Image&, int);

struct Format {
  const char* name;
  Encoder encode;
};
constexpr Format kFormats[] = {{"WebP", EncodeWebp}, {"AVIF", EncodeAvif}};

// Colour ramps crossed by a hard edge, with a little texture: something for the encoder to
// lose, unlike a flat picture. Colour changes gently, as in photos, even in the smallest, so
// that halving its resolution (4:2:0) costs little; the edge and texture are in brightness.
Image MadeUp(int width, int height, int channels) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(image.rowBytes() * height);
  const int base[3][3] = {{40, 150, 0}, {60, 0, 120}, {200, -120, 0}};  // start, per x, per y
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int light = (x > width / 2 ? 40 : 0) + (x * 7 + y * 13) % 5 * 3;
      for (int c = 0; c < channels; ++c) {
        const int value = base[c][0] + base[c][1] * x / std::max(width, 64) +
                          base[c][2] * y / std::max(height, 64) + light;
        image.row(y)[x * channels + c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
  return image;
}

// A copy of a real photo whose longer side is `side`, as the gallery makes it.
Image PhotoCopy(int side) {
  auto photo = LoadImage(testing::TestPhoto("Dune.jpg"));
  EXPECT_TRUE(photo.ok()) << (photo ? "" : photo.error().Message());
  if (!photo) return {};
  const int height =
      static_cast<int>(std::lround(static_cast<double>(photo->height) * side / photo->width));
  auto copy = Resample(*photo, side, height);
  EXPECT_TRUE(copy.ok());
  return copy ? std::move(*copy) : Image{};
}

// PSNR of `decoded` (RGB) against `source` (RGB, or grey compared with each of R, G and B).
double Psnr(const Image& source, const Image& decoded) {
  double squared = 0;
  const std::size_t pixels = static_cast<std::size_t>(source.width) * source.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int expected = source.pixels[i * source.channels + (source.channels == 3 ? c : 0)];
      const double d = expected - decoded.pixels[i * 3 + c];
      squared += d * d;
    }
  }
  const double mse = squared / static_cast<double>(pixels * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(EncodeWebFormats, DecodeBackToThePictureAtAnySize) {
  struct Case {
    const char* name;
    Image image;
    double minPsnr;
  };
  const Case cases[] = {
      {"photo copy 500 px", PhotoCopy(500), 30},
      {"photo copy 100 px", PhotoCopy(100), 26},
      {"made-up colour 37x21", MadeUp(37, 21, 3), 30},
      {"made-up grey 33x17", MadeUp(33, 17, 1), 30},
      {"1x1 colour", MadeUp(1, 1, 3), 30},
      {"1x1 grey", MadeUp(1, 1, 1), 30},
      {"1x57 colour", MadeUp(1, 57, 3), 30},
      {"57x1 grey", MadeUp(57, 1, 1), 30},
      {"2x3 colour", MadeUp(2, 3, 3), 30},
      {"65x3 colour", MadeUp(65, 3, 3), 30},
  };
  for (const Format& format : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format.name) + " " + c.name);
      auto bytes = format.encode(c.image, 95);
      ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
      auto decoded = DecodeImage(*bytes);
      ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
      ASSERT_EQ(decoded->width, c.image.width);
      ASSERT_EQ(decoded->height, c.image.height);
      ASSERT_EQ(decoded->channels, 3);
      EXPECT_GT(Psnr(c.image, *decoded), c.minPsnr);
      if (c.image.channels == 1) {  // grey stays grey: no tint from the colour coding
        int spread = 0;
        for (std::size_t i = 0; i < decoded->pixels.size(); i += 3) {
          const auto [low, high] =
              std::minmax({decoded->pixels[i], decoded->pixels[i + 1], decoded->pixels[i + 2]});
          spread = std::max(spread, high - low);
        }
        EXPECT_LE(spread, 2);
      }
    }
  }
}

TEST(EncodeWebFormats, HigherJpegQualityGivesLargerCloserCopies) {
  const Image copy = PhotoCopy(500);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    std::optional<Bytes> previous;
    double previousPsnr = 0;
    for (int quality : {90, 100}) {
      auto bytes = format.encode(copy, quality);
      ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
      auto decoded = DecodeImage(*bytes);
      ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
      const double psnr = Psnr(copy, *decoded);
      if (previous) {
        EXPECT_GT(bytes->size(), previous->size());
        EXPECT_GT(psnr, previousPsnr);
      }
      previous = *bytes;
      previousPsnr = psnr;
    }
    // Out-of-range qualities are clamped like EncodeJpeg's.
    const Image small = MadeUp(24, 16, 3);
    EXPECT_EQ(*format.encode(small, 0), *format.encode(small, 1));
    EXPECT_EQ(*format.encode(small, 250), *format.encode(small, 100));
  }
}

// --- What the files hold beside the picture.

std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// The four-character names of a WebP file's chunks.
std::vector<std::string> WebpChunks(const Bytes& file) {
  std::vector<std::string> chunks;
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return {"not RIFF"};
  for (std::size_t at = 12; at + 8 <= file.size();) {
    chunks.emplace_back(reinterpret_cast<const char*>(&file[at]), 4);
    at += 8 + ((Little32(&file[at + 4]) + 1) & ~1u);
  }
  return chunks;
}

// What an AVIF's boxes say: the types of its items, every box type met on the way to them, and
// the colr box's content.
struct AvifMeta {
  std::vector<std::string> itemTypes;
  std::set<std::string> boxes;
  std::string colourType;
  Bytes nclx;  // primaries (2 bytes), transfer (2), matrix (2), full range flag (1 bit)
};

void ReadBoxes(const Bytes& file, std::size_t from, std::size_t to, AvifMeta& meta) {
  for (std::size_t at = from; at + 8 <= to;) {
    const std::size_t size = Big32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (size < 8 || at + size > to) {
      ADD_FAILURE() << "box " << type << " does not fit";
      return;
    }
    const std::size_t body = at + 8;
    if (type == "meta") ReadBoxes(file, body + 4, at + size, meta);  // full box
    if (type == "iprp" || type == "ipco") ReadBoxes(file, body, at + size, meta);
    if (type == "iinf") {  // full box, entry count (2 bytes in version 0), then infe boxes
      ReadBoxes(file, body + (file[body] == 0 ? 6 : 8), at + size, meta);
    }
    if (type == "infe" && file[body] >= 2) {  // version, flags, item id (2), protection (2)
      const std::size_t idBytes = file[body] == 2 ? 2 : 4;
      meta.itemTypes.emplace_back(reinterpret_cast<const char*>(&file[body + 4 + idBytes + 2]), 4);
    }
    meta.boxes.insert(type);
    if (type == "colr") {
      meta.colourType.assign(reinterpret_cast<const char*>(&file[body]), 4);
      meta.nclx.assign(file.begin() + static_cast<std::ptrdiff_t>(body + 4),
                       file.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    at += size;
  }
}

TEST(EncodeWebFormats, WriteOnlyThePictureAndSrgb) {
  for (const int channels : {3, 1}) {
    Image image = MadeUp(40, 30, channels);
    // Whatever the photo carried stays out of the copy.
    image.iccProfile.assign(600, 0x5A);
    image.dotsPerInch = 300;
    image.exifAdobeRgb = true;

    auto webp = EncodeWebp(image, 95);
    ASSERT_TRUE(webp.ok()) << webp.error().Message();
    // The simple lossy layout: one VP8 chunk, no VP8X header that ICCP, EXIF, XMP or ALPH need.
    EXPECT_EQ(WebpChunks(*webp), std::vector<std::string>{"VP8 "});

    auto avif = EncodeAvif(image, 95);
    ASSERT_TRUE(avif.ok()) << avif.error().Message();
    AvifMeta meta;
    ReadBoxes(*avif, 0, avif->size(), meta);
    EXPECT_EQ(meta.itemTypes, std::vector<std::string>{"av01"});  // no Exif, mime (XMP), alpha
    EXPECT_EQ(meta.boxes.count("auxC"), 0u);
    EXPECT_EQ(meta.colourType, "nclx");  // not "prof" or "rICC": no ICC profile
    // BT.709 primaries, the sRGB transfer, BT.601 matrix, full range.
    EXPECT_EQ(meta.nclx, (Bytes{0, 1, 0, 13, 0, 6, 0x80}));
  }
}

TEST(EncodeWebFormats, RefuseWhatTheyCannotHold) {
  struct Case {
    const char* name;
    Image image;
  };
  Image fourChannels = MadeUp(4, 4, 3);
  fourChannels.channels = 4;
  fourChannels.pixels.resize(64);
  Image twoChannels = MadeUp(4, 4, 1);
  twoChannels.channels = 2;
  twoChannels.pixels.resize(32);
  Image shortPixels = MadeUp(4, 4, 3);
  shortPixels.pixels.resize(20);
  Image zeroWide = MadeUp(4, 4, 3);
  zeroWide.width = 0;
  const Case cases[] = {{"empty", Image{}},
                        {"zero width", zeroWide},
                        {"four channels", fourChannels},
                        {"two channels", twoChannels},
                        {"pixels short of the size", shortPixels}};
  for (const Format& format : kFormats) {
    for (const Case& c : cases) {
      auto refused = format.encode(c.image, 95);
      ASSERT_FALSE(refused.ok()) << format.name << " " << c.name;
      EXPECT_FALSE(refused.error().cause.empty());
    }
  }
  // WebP's sides stop at 16383 pixels; AV1 goes further.
  const Image wide = MadeUp(16384, 1, 1);
  auto tooWide = EncodeWebp(wide, 95);
  ASSERT_FALSE(tooWide.ok());
  EXPECT_EQ(tooWide.error().cause, "the picture is too large for WebP");
}

}  // namespace
}  // namespace lumetry::imaging
