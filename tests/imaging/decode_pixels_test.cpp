// Pixel-level checks of the decoders on tiny pictures built here: alpha over white, palette
// expansion, 16 to 8 bits, TIFF orientation, GIF transparency, refusal of huge headers before
// any allocation, and cancellation.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void PutLe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutLe32(Bytes& out, std::uint32_t v) {
  PutLe16(out, v & 0xffff);
  PutLe16(out, v >> 16);
}

void PngChunk(Bytes& out, const char* type, const Bytes& body) {
  Put32(out, static_cast<std::uint32_t>(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  Put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG of the given header whose rows (filter byte included) are `rows`.
Bytes MakePng(std::uint32_t width, std::uint32_t height, int depth, int colourType,
              const Bytes& rows, const Bytes& palette = {}, const Bytes& transparency = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(),
                {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
  PngChunk(png, "IHDR", header);
  if (!palette.empty()) PngChunk(png, "PLTE", palette);
  if (!transparency.empty()) PngChunk(png, "tRNS", transparency);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(size);
  compress(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(size);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", {});
  return png;
}

Image Decoded(const Bytes& bytes, const LoadOptions& options = {}) {
  auto image = DecodeImage(bytes, options);
  EXPECT_TRUE(image.ok()) << image.error().Message();
  return image.ok() ? *image : Image{};
}

Bytes Pixels(const Image& image) { return image.pixels; }

TEST(DecodePng, BlendsAlphaOverWhite) {
  // Transparent red, opaque blue, half-covering black.
  const Bytes rgba = {0, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 128};
  const Image image = Decoded(MakePng(3, 1, 8, 6, rgba));
  EXPECT_EQ(image.channels, 3);
  EXPECT_EQ(Pixels(image), (Bytes{255, 255, 255, 0, 0, 255, 127, 127, 127}));

  const Bytes greyAlpha = {0, 0, 0, 100, 255};
  const Image grey = Decoded(MakePng(2, 1, 8, 4, greyAlpha));
  EXPECT_EQ(grey.channels, 1);
  EXPECT_EQ(Pixels(grey), (Bytes{255, 100}));
}

TEST(DecodePng, ExpandsPalettesAndKeepsGreyOnesGrey) {
  const Bytes indices = {0, 0x01};  // 4-bit: index 0 then 1
  const Image colour = Decoded(MakePng(2, 1, 4, 3, indices, {255, 0, 0, 0, 0, 255}));
  EXPECT_EQ(colour.channels, 3);
  EXPECT_EQ(Pixels(colour), (Bytes{255, 0, 0, 0, 0, 255}));

  const Image grey = Decoded(MakePng(2, 1, 4, 3, indices, {10, 10, 10, 200, 200, 200}));
  EXPECT_EQ(grey.channels, 1);
  EXPECT_EQ(Pixels(grey), (Bytes{10, 200}));

  // A palette entry made transparent by tRNS shows white.
  const Image keyed = Decoded(MakePng(2, 1, 4, 3, indices, {255, 0, 0, 0, 0, 255}, {0}));
  EXPECT_EQ(Pixels(keyed), (Bytes{255, 255, 255, 0, 0, 255}));
}

TEST(DecodePng, ReducesSixteenBitSamplesByRounding) {
  const Bytes rows = {0, 0xff, 0xff, 0x80, 0x80, 0x00, 0x80};
  const Image image = Decoded(MakePng(3, 1, 16, 0, rows));
  EXPECT_EQ(image.channels, 1);
  EXPECT_EQ(Pixels(image), (Bytes{255, 128, 0}));
}

TEST(DecodePng, StopsWhenCancelled) {
  std::stop_source stop;
  stop.request_stop();
  LoadOptions options;
  options.stop = stop.get_token();
  const auto image = DecodeImage(MakePng(1, 1, 8, 0, {0, 7}), options);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().kind, ErrorKind::kCancelled);
}

// An uncompressed 3x2 RGB TIFF whose stored pixels are, row by row, A B C / D E F, with the
// given Orientation tag.
Bytes MakeOrientedTiff(int orientation) {
  Bytes tiff = {'I', 'I', 42, 0};
  PutLe32(tiff, 8);
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const std::uint32_t stripOffset = 8 + 2 + 10 * 12 + 4 + 6;
  const std::vector<Entry> entries = {
      {256, 3, 1, 3},
      {257, 3, 1, 2},
      {258, 3, 3, 8 + 2 + 10 * 12 + 4},
      {259, 3, 1, 1},
      {262, 3, 1, 2},
      {273, 4, 1, stripOffset},
      {274, 3, 1, static_cast<std::uint32_t>(orientation)},
      {277, 3, 1, 3},
      {278, 3, 1, 2},
      {279, 4, 1, 18},
  };
  PutLe16(tiff, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    PutLe16(tiff, e.tag);
    PutLe16(tiff, e.type);
    PutLe32(tiff, e.count);
    PutLe32(tiff, e.value);
  }
  PutLe32(tiff, 0);
  for (int i = 0; i < 3; ++i) PutLe16(tiff, 8);  // bits per sample
  for (std::uint8_t v = 1; v <= 6; ++v) tiff.insert(tiff.end(), {v, v, v});
  return tiff;
}

struct OrientationCase {
  int orientation;
  int width, height;
  Bytes upright;  // first sample of each pixel, row by row
};

class DecodeTiffOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(DecodeTiffOrientation, ComesOutUpright) {
  const OrientationCase& c = GetParam();
  const Image image = Decoded(MakeOrientedTiff(c.orientation));
  ASSERT_EQ(image.channels, 3);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.sourceWidth, c.width);
  EXPECT_EQ(image.sourceHeight, c.height);
  Bytes firsts;
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) firsts.push_back(image.pixels[i]);
  EXPECT_EQ(firsts, c.upright) << "orientation " << c.orientation;
}

// Stored: 1 2 3 / 4 5 6.
INSTANTIATE_TEST_SUITE_P(AllEight, DecodeTiffOrientation,
                         ::testing::Values(OrientationCase{1, 3, 2, {1, 2, 3, 4, 5, 6}},
                                           OrientationCase{2, 3, 2, {3, 2, 1, 6, 5, 4}},
                                           OrientationCase{3, 3, 2, {6, 5, 4, 3, 2, 1}},
                                           OrientationCase{4, 3, 2, {4, 5, 6, 1, 2, 3}},
                                           OrientationCase{5, 2, 3, {1, 4, 2, 5, 3, 6}},
                                           OrientationCase{6, 2, 3, {4, 1, 5, 2, 6, 3}},
                                           OrientationCase{7, 2, 3, {6, 3, 5, 2, 4, 1}},
                                           OrientationCase{8, 2, 3, {3, 6, 2, 5, 1, 4}}));

int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A 3x1 GIF89a: red, transparent, blue; the frame is drawn at (1, 0) on a 4x1 screen.
Bytes MakeTransparentGif() {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  EXPECT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EXPECT_EQ(EGifPutScreenDesc(gif, 4, 1, 2, 0, map), GIF_OK);
  GraphicsControlBlock control{0, false, 0, 1};
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension),
            GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 1, 0, 3, 1, false, nullptr), GIF_OK);
  GifPixelType line[3] = {0, 1, 2};
  EXPECT_EQ(EGifPutLine(gif, line, 3), GIF_OK);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

TEST(DecodeGif, ShowsTransparentAndUncoveredPixelsAsWhite) {
  const Image image = Decoded(MakeTransparentGif());
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(Pixels(image), (Bytes{255, 255, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}));
}

// Headers claiming pictures far beyond the budget, each with no pixel data behind them. Under
// AddressSanitizer an attempt to allocate them would abort the test.
struct HugeCase {
  std::string_view name;
  Bytes bytes;
};

Bytes HugeBmp() {
  Bytes bmp = {'B', 'M'};
  PutLe32(bmp, 54);
  PutLe32(bmp, 0);
  PutLe32(bmp, 54);
  PutLe32(bmp, 40);
  PutLe32(bmp, 100000);
  PutLe32(bmp, 100000);
  PutLe16(bmp, 1);
  PutLe16(bmp, 24);
  for (int i = 0; i < 6; ++i) PutLe32(bmp, 0);
  return bmp;
}

Bytes HugeTiff() {
  Bytes tiff = {'I', 'I', 42, 0};
  PutLe32(tiff, 8);
  PutLe16(tiff, 6);
  for (auto [tag, value] : {std::pair{256u, 100000u},
                            {257u, 100000u},
                            {262u, 2u},
                            {273u, 8u},
                            {277u, 3u},
                            {279u, 1u}}) {
    PutLe16(tiff, tag);
    PutLe16(tiff, 4);
    PutLe32(tiff, 1);
    PutLe32(tiff, value);
  }
  PutLe32(tiff, 0);
  return tiff;
}

Bytes HugeJ2k() {
  Bytes j2k = {0xff, 0x4f, 0xff, 0x51};
  Put32(j2k, (41u << 16) | 0);  // Lsiz = 41, Rsiz = 0
  for (std::uint32_t v : {100000u, 100000u, 0u, 0u, 100000u, 100000u, 0u, 0u}) Put32(j2k, v);
  j2k.insert(j2k.end(), {0, 1, 7, 1, 1});  // one 8-bit component
  // COD (no wavelet levels), QCD, then the first tile part: the main header must be whole.
  j2k.insert(j2k.end(), {0xff, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
  j2k.insert(j2k.end(), {0xff, 0x5c, 0, 4, 0x40, 0x40});
  j2k.insert(j2k.end(), {0xff, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0x93});
  return j2k;
}

Bytes HugeWebp() {
  // An animation's canvas: the header alone gives its size, no frame is needed.
  Bytes webp = {'R', 'I', 'F', 'F'};
  PutLe32(webp, 4 + 8 + 10 + 8 + 6);
  webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
  PutLe32(webp, 10);
  webp.insert(webp.end(), {0x02, 0, 0, 0});
  // libwebp itself calls areas of 2^32 pixels and more corrupt; stay below that.
  for (std::uint32_t side : {60000u - 1, 60000u - 1}) {
    webp.insert(webp.end(), {static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(side >> 8),
                             static_cast<std::uint8_t>(side >> 16)});
  }
  webp.insert(webp.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 255, 255, 255, 255, 0, 0});
  return webp;
}

Bytes HugeMng() {
  Bytes mng = {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  for (std::uint32_t v : {100000u, 100000u, 1000u, 0u, 0u, 0u, 0u}) Put32(header, v);
  PngChunk(mng, "MHDR", header);
  PngChunk(mng, "MEND", {});
  return mng;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes HugeGif() {
  Bytes gif = Text("GIF89a");
  PutLe16(gif, 65535);
  PutLe16(gif, 65535);
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
  for (std::uint32_t v : {0u, 0u, 65535u, 65535u}) PutLe16(gif, v);
  gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});
  return gif;
}

Bytes HugeTga() {
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe16(tga, 65535);
  PutLe16(tga, 65535);
  tga.insert(tga.end(), {24, 0});
  return tga;
}

class HugeHeader : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeHeader, IsRefusedAsTooLarge) {
  const auto image = DecodeImage(GetParam().bytes);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().kind, ErrorKind::kTooLarge) << image.error().Message();
}

INSTANTIATE_TEST_SUITE_P(EachCodec, HugeHeader,
                         ::testing::Values(HugeCase{"png", MakePng(100000, 100000, 8, 2, {})},
                                           HugeCase{"gif", HugeGif()}, HugeCase{"tiff", HugeTiff()},
                                           HugeCase{"mng", HugeMng()}, HugeCase{"j2k", HugeJ2k()},
                                           HugeCase{"webp", HugeWebp()}, HugeCase{"bmp", HugeBmp()},
                                           HugeCase{"tga", HugeTga()},
                                           HugeCase{"pnm", Text("P6\n100000 100000\n255\n")},
                                           HugeCase{"plain_pnm", Text("P3\n100000 100000\n255\n")}),
                         [](const auto& info) { return std::string(info.param.name); });

// No camera raw sample is at hand: headers of three raw formats with nothing behind them must
// be refused with a reason, never crash, and never reach another codec.
TEST(DecodeRaw, RefusesSignaturesWithoutData) {
  for (const Bytes& raw :
       {Text("FUJIFILMCCD-RAW 0201FF383501"), Text(std::string_view("IIRO\x08\0\0\0garbage", 15)),
        Bytes{0, 'M', 'R', 'M', 0, 0, 0, 8, 1, 2, 3}}) {
    const auto image = DecodeImage(raw);
    ASSERT_FALSE(image.ok());
    EXPECT_FALSE(image.error().cause.empty());
  }
}

TEST(DecodeMetadata, KeepsResolutionAndColourProfile) {
  const auto png = LoadImage(testing::TestData("formats/png/icc_profile.png"));
  ASSERT_TRUE(png.ok()) << png.error().Message();
  ASSERT_GE(png->iccProfile.size(), 40u);
  EXPECT_EQ(std::memcmp(png->iccProfile.data() + 36, "acsp", 4), 0);  // an ICC header

  const auto tiff = LoadImage(testing::TestData("formats/tiff/hopper_lzw.tif"));
  ASSERT_TRUE(tiff.ok()) << tiff.error().Message();
  EXPECT_EQ(tiff->dotsPerInch, 96);

  const auto bmp = LoadImage(testing::TestData("formats/bmp/rgb24.bmp"));
  ASSERT_TRUE(bmp.ok()) << bmp.error().Message();
  EXPECT_EQ(bmp->dotsPerInch, 72);  // 2835 pixels per metre
}

TEST(LibraryVersions, NamesEveryCodecLibrary) {
  std::string all;
  for (const std::string& line : LibraryVersions()) all += line + "\n";
  for (const char* name :
       {"libjpeg", "libpng 1.", "LIBTIFF", "giflib 5.", "OpenJPEG 2.", "libwebp 1.", "libavif ",
        "(aom ", "libheif 1.", "LibRaw 0.", "libmng 1.", "stb_image", "zlib 1.", "LittleCMS 2."}) {
    EXPECT_NE(all.find(name), std::string::npos) << name << " missing from\n" << all;
  }
}

}  // namespace
}  // namespace lumetry::imaging

namespace lumetry::imaging {
namespace {

// A few header bytes claiming a large picture are refused before the picture is allocated.
TEST(DecodePnm, RefusesHeadersTheFileCannotHold) {
  for (std::string_view header : {"P3 16000 16000 255\n", "P2 16000 16000 255\n1 2 3",
                                  "P1 16000 16000\n0101", "P4 16384 16384\n"}) {
    const std::vector<std::uint8_t> bytes(header.begin(), header.end());
    const auto image = DecodeImage(bytes);
    ASSERT_FALSE(image.ok()) << header;
    EXPECT_EQ(image.error().cause, "the file ends early (truncated PNM)") << header;
  }
}

// A file no decoder takes says what it starts with, so that its owner can tell a web page or a
// text file saved under a photo's name from a photo in a format we do not read.
TEST(UnknownFormat, QuotesTheFirstBytes) {
  struct Case {
    std::string bytes;
    std::string cause;
  };
  for (const Case& c :
       {Case{"<!DOCTYPE html>", "Decode: Unknown or wrong format (starts with 3C 21 44 4F)"},
        Case{std::string("\xFF\x00", 2), "Decode: Unknown or wrong format (starts with FF 00)"},
        Case{"", "Decode: Unknown or wrong format (the file is empty)"}}) {
    const auto image = DecodeImage(
        std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind, ErrorKind::kUnknownFormat);
    EXPECT_EQ(image.error().cause, c.cause);
  }
}

// stb reads the bytes a file cut short lacks as zero: the picture is black where they would
// have been, never what memory held.
TEST(DecodeStb, ReadsWhatAShortFileLacksAsZero) {
  struct Case {
    std::string_view name;
    Bytes file;
    Bytes pixels;
  };
  // Grey, uncompressed, 3 x 2, top row first, with 4 of its 6 samples.
  Bytes tga = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x20, 7, 8, 9, 10};
  tga[12] = 3;
  tga[14] = 2;
  Bytes pgm = Text("P5 4 2 255\n");
  pgm.insert(pgm.end(), {10, 20, 30, 40, 50});
  for (const Case& c :
       {Case{"tga", tga, {7, 8, 9, 10, 0, 0}}, Case{"pgm", pgm, {10, 20, 30, 40, 50, 0, 0, 0}},
        // Read pixel by pixel (narrower than 8): header only.
        Case{"hdr", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n"), Bytes(6, 0)}}) {
    SCOPED_TRACE(c.name);
    const Image image = Decoded(c.file);
    EXPECT_EQ(Pixels(image), c.pixels);
    EXPECT_EQ(image.damage, "");
  }
}

// A BMP of one row of packed colour indices, with an OS/2 header (palette entries of 3 bytes)
// or a Windows one (4 bytes).
Bytes MakePaletteBmp(bool os2, int bits, std::uint32_t width, const Bytes& palette,
                     const Bytes& row) {
  const std::uint32_t header = os2 ? 12 : 40;
  const std::uint32_t offset = 14 + header + static_cast<std::uint32_t>(palette.size());
  Bytes bmp = {'B', 'M'};
  PutLe32(bmp, offset + static_cast<std::uint32_t>((row.size() + 3) / 4 * 4));
  PutLe32(bmp, 0);
  PutLe32(bmp, offset);
  PutLe32(bmp, header);
  if (os2) {
    for (std::uint32_t v : {width, 1u, 1u, static_cast<std::uint32_t>(bits)}) PutLe16(bmp, v);
  } else {
    PutLe32(bmp, width);
    PutLe32(bmp, 1);
    PutLe16(bmp, 1);
    PutLe16(bmp, static_cast<std::uint32_t>(bits));
    for (int i = 0; i < 6; ++i) PutLe32(bmp, 0);
  }
  bmp.insert(bmp.end(), palette.begin(), palette.end());
  bmp.insert(bmp.end(), row.begin(), row.end());
  bmp.resize(bmp.size() + (4 - row.size() % 4) % 4, 0);
  return bmp;
}

TEST(DecodeBmp, ShowsColoursPastThePaletteAsBlackAndSaysSo) {
  // Red and green; the row names 0, 1 and 9, and the unused half of its last byte says 15.
  const Image image =
      Decoded(MakePaletteBmp(false, 4, 3, {0, 0, 255, 0, 0, 255, 0, 0}, {0x01, 0x9f}));
  EXPECT_EQ(Pixels(image), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 0}));
  EXPECT_EQ(image.damage,
            "the BMP's palette has 2 colours, but 1 pixel names a colour past its end: it shows "
            "black");

  const auto suite = LoadImage(testing::TestData("broken/bmp/pal8badindex.bmp"));
  ASSERT_TRUE(suite.ok()) << suite.error().Message();
  EXPECT_TRUE(suite->damage.starts_with("the BMP's palette has 101 colours, but "))
      << suite->damage;
  for (const char* sound : {"formats/bmp/pal8.bmp", "formats/bmp/pal4.bmp", "formats/bmp/pal1.bmp",
                            "formats/bmp/pal8os2.bmp"}) {
    const auto bmp = LoadImage(testing::TestData(sound));
    ASSERT_TRUE(bmp.ok()) << bmp.error().Message();
    EXPECT_EQ(bmp->damage, "") << sound;
  }
}

// An OS/2 palette holds a colour for every index; the last ones must show as the file gives them.
TEST(DecodeBmp, ReadsEveryColourOfAnOs2Palette) {
  const Image bitmap = Decoded(MakePaletteBmp(true, 1, 2, {0, 0, 0, 255, 255, 255}, {0x40}));
  EXPECT_EQ(Pixels(bitmap), (Bytes{0, 0, 0, 255, 255, 255}));

  Bytes palette;  // entry i is red i, green 100 + i, blue 200 (stored blue, green, red)
  for (int i = 0; i < 16; ++i) {
    palette.insert(palette.end(),
                   {200, static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(i)});
  }
  const Image colours = Decoded(MakePaletteBmp(true, 4, 4, palette, {0xcd, 0xef}));
  EXPECT_EQ(Pixels(colours), (Bytes{12, 112, 200, 13, 113, 200, 14, 114, 200, 15, 115, 200}));
  EXPECT_EQ(colours.damage, "");
}

}  // namespace
}  // namespace lumetry::imaging
