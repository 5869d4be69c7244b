// Files built to cost a decoder minutes of CPU in a few kilobytes are refused quickly with a
// reason, and every decode stops once it has used up its budget; real photos never come near
// either bound.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

using lumetry::testing::ReadFile;
using lumetry::testing::TestData;
using Bytes = std::vector<std::uint8_t>;

Bytes Load(const std::string& path) {
  const std::string text = ReadFile(path);
  return Bytes(text.begin(), text.end());
}

// IJG's progressive test photo (10 scans) with its last scan repeated `copies` more times, as a
// hostile file repeats a tiny scan to make the decoder pass over every block again and again.
Bytes RepeatedScans(int copies) {
  Bytes jpeg = Load(TestData("formats/jpeg/testorig-progressive.jpg"));
  const std::uint8_t sos[] = {0xFF, 0xDA};
  auto last = jpeg.end();
  for (auto at = jpeg.begin(); (at = std::search(at, jpeg.end(), sos, sos + 2)) != jpeg.end();
       ++at) {
    last = at;
  }
  const auto eoi = jpeg.end() - 2;  // the scan runs up to EOI
  const Bytes scan(last, eoi);
  for (int i = 0; i < copies; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
  return jpeg;
}

void PutU32(Bytes& out, std::uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
  }
}

void PngChunk(Bytes& png, const char* type, const Bytes& payload) {
  PutU32(png, static_cast<std::uint32_t>(payload.size()), true);
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), payload.begin(), payload.end());
  PutU32(png,
         static_cast<std::uint32_t>(
             crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))),
         true);
}

// A valid 16 x 16 grey PNG whose data is followed by a million empty IDAT chunks.
Bytes MillionIdatChunks() {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  PutU32(ihdr, 16, true);
  PutU32(ihdr, 16, true);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
  PngChunk(png, "IHDR", ihdr);
  const Bytes raw(16 * 17, 0);  // each row: filter byte 0, then black
  Bytes packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), raw.size()), Z_OK);
  packed.resize(packedSize);
  PngChunk(png, "IDAT", packed);
  Bytes empty;
  PngChunk(empty, "IDAT", {});
  for (int i = 0; i < 1'000'000; ++i) png.insert(png.end(), empty.begin(), empty.end());
  PngChunk(png, "IEND", {});
  return png;
}

// A 1 x 1,500,000 grey TIFF with one row per strip, every strip pointing at the same byte:
// one and a half million strips for a picture of 1.5 megapixels.
Bytes MillionsOfStrips() {
  constexpr std::uint32_t kRows = 1'500'000;
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  constexpr std::uint32_t kIfd = 8, kEntries = 9;
  constexpr std::uint32_t kPixel = kIfd + 2 + kEntries * 12 + 4;
  constexpr std::uint32_t kOffsets = kPixel + 4, kCounts = kOffsets + 4 * kRows;
  const Entry entries[kEntries] = {{256, 4, 1, 1}, {257, 4, 1, kRows}, {258, 3, 1, 8},
                                   {259, 3, 1, 1}, {262, 3, 1, 1},     {273, 4, kRows, kOffsets},
                                   {277, 3, 1, 1}, {278, 4, 1, 1},     {279, 4, kRows, kCounts}};
  Bytes tiff = {'I', 'I', 42, 0};
  PutU32(tiff, kIfd, false);
  tiff.insert(tiff.end(), {kEntries, 0});
  for (const Entry& e : entries) {
    tiff.insert(tiff.end(),
                {static_cast<std::uint8_t>(e.tag), static_cast<std::uint8_t>(e.tag >> 8),
                 static_cast<std::uint8_t>(e.type), 0});
    PutU32(tiff, e.count, false);
    PutU32(tiff, e.value, false);
  }
  PutU32(tiff, 0, false);     // no further directory
  PutU32(tiff, 0x80, false);  // the pixel every strip holds, padded
  for (std::uint32_t i = 0; i < kRows; ++i) PutU32(tiff, kPixel, false);
  for (std::uint32_t i = 0; i < kRows; ++i) PutU32(tiff, 1, false);
  return tiff;
}

struct HostileCase {
  std::string_view name;
  std::function<Bytes()> build;
  std::string_view cause;
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, IsRefusedWithItsReason) {
  const HostileCase& c = GetParam();
  lumetry::testing::TempDir dir;
  const std::string path = dir / "hostile";
  const Bytes bytes = c.build();
  lumetry::testing::WriteFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  const auto third = [](int width, int height) {
    return std::pair(std::max(width / 3, 1), std::max(height / 3, 1));
  };
  for (const auto& outcome : {LoadImage(path), LoadImageResampled(path, {}, third)}) {
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().cause, c.cause);
    EXPECT_EQ(outcome.error().path, path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, HostileFile,
    ::testing::Values(
        HostileCase{"jpeg_repeated_scan", [] { return RepeatedScans(3000); },
                    "too many scans (3,010): not a real photo"},
        HostileCase{"png_million_idat_chunks", MillionIdatChunks,
                    "the PNG is split into too many chunks (1,000,003 for a 16 x 16 picture): "
                    "not a real picture"},
        HostileCase{"tiff_millions_of_strips", MillionsOfStrips,
                    "the TIFF is cut into too many strips (1,500,000): not a real picture"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeBounds, ScansWithinTheBoundStillDecode) {
  // A bogus progression libjpeg gets past (one scan repeated) is no reason to refuse a file
  // below the bound: the count alone decides.
  const Bytes jpeg = RepeatedScans(20);
  const auto image = DecodeImage(jpeg);
  ASSERT_TRUE(image.ok()) << image.error().Message();
  EXPECT_EQ(image->width, 227);
}

// One file per codec family that looks at the watch inside its work, or right after its one
// library call.
class DecodeBudget : public ::testing::TestWithParam<std::string_view> {};

TEST_P(DecodeBudget, SpentBudgetStopsTheDecode) {
  const std::string path = TestData(GetParam());
  LoadOptions options;
  options.decodeBudget = std::chrono::nanoseconds(1);
  const auto tight = LoadImage(path, options);
  ASSERT_FALSE(tight.ok());
  EXPECT_EQ(tight.error().cause, "takes too long to decode");
  EXPECT_EQ(tight.error().kind, ErrorKind::kTooSlow);
  // The budget derived from the pixel count lets the same file through.
  const auto automatic = LoadImage(path);
  EXPECT_TRUE(automatic.ok()) << automatic.error().Message();
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, DecodeBudget,
    ::testing::Values("formats/jpeg/testorig-progressive.jpg", "formats/png/basi6a08.png",
                      "formats/gif/transparent.gif", "formats/tiff/quad-tile.jpg.tiff",
                      "formats/mng/dispose_bgnd.mng", "formats/jp2/test-card-lossy-tiled.jp2",
                      "formats/webp/hopper.webp", "formats/heif/example.heic",
                      "formats/bmp/rgba32.bmp", "formats/pnm/hopper_8bit_plain.pgm"));

}  // namespace
}  // namespace lumetry::imaging
