/*
 * Builds whole files in memory whose structure makes a reader repeat work or believe a false
 * length. The two JPEGs start from a valid progressive file and have their last scan duplicated
 * before EOI; the PNG and the TIFF are written field by field around a tiny or shared piece of
 * pixel data; the three containers are a short header padded with zeros to 151 bytes. Byte order
 * is chosen at each write, because PNG and QuickTime are big-endian while this TIFF and RIFF are
 * little-endian.
 */
#include "support/hostile_files.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/jpeg_fixture.h"
#include "support/test_support.h"

namespace lumetry::testing {

using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Load(const std::string& path) {
  const std::string text = ReadFile(path);
  return Bytes(text.begin(), text.end());
}

// Big-endian shifts by 24, 16, 8, 0 and little-endian by 0, 8, 16, 24: 0x01020304 goes out as 01
// 02 03 04 or as 04 03 02 01.
void PutU32(Bytes& out, std::uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
  }
}

void PngChunk(Bytes& png, const char* type, const Bytes& payload) {
  PutU32(png, static_cast<std::uint32_t>(payload.size()), true);
  // The CRC covers the type and the payload but not the length, so the start is taken after the
  // length is written.
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), payload.begin(), payload.end());
  PutU32(png,
         static_cast<std::uint32_t>(
             crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))),
         true);
}

// Where each scan of a JPEG starts (its SOS marker). Entropy-coded data never holds FF DA, since
// an FF there is always followed by 00 or a restart marker.
std::vector<Bytes::iterator> ScanStarts(Bytes& jpeg) {
  const std::uint8_t sos[] = {0xFF, 0xDA};
  std::vector<Bytes::iterator> starts;
  for (auto at = jpeg.begin(); (at = std::search(at, jpeg.end(), sos, sos + 2)) != jpeg.end();
       ++at) {
    starts.push_back(at);
  }
  // The iterators point into `jpeg` and hold only until it next changes.
  return starts;
}

int ScanCount(Bytes& jpeg) { return static_cast<int>(ScanStarts(jpeg).size()); }

// Puts `copies` more copies of the last scan, which runs up to EOI, before EOI.
void RepeatLastScan(Bytes& jpeg, int copies) {
  // Copied out first, since the inserts below move the bytes. The file must hold at least one scan
  // and end exactly in EOI, the two bytes left out here.
  const Bytes scan(ScanStarts(jpeg).back(), jpeg.end() - 2);
  for (int i = 0; i < copies; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
}

}  // namespace

Bytes RepeatedScans(int copies) {
  Bytes jpeg = Load(TestData("formats/jpeg/testorig-progressive.jpg"));
  RepeatLastScan(jpeg, copies);
  return jpeg;
}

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
  // The first IDAT already holds the complete zlib stream; each empty chunk adds 12 bytes (length,
  // type, CRC) and no pixels, 12 MB in all.
  for (int i = 0; i < 1'000'000; ++i) png.insert(png.end(), empty.begin(), empty.end());
  PngChunk(png, "IEND", {});
  return png;
}

Bytes MillionsOfStrips() {
  constexpr std::uint32_t kRows = 1'500'000;
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  constexpr std::uint32_t kIfd = 8, kEntries = 9;
  // The layout is fixed before writing: the directory ends at 8 + 2 + 9 * 12 + 4 = 122, where the
  // pixel goes, the strip offsets start at 126 and the byte counts at 6,000,126. A change to the
  // entries or the padding must keep these in step.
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
    // Little-endian order puts a SHORT in the first two bytes of the field, where TIFF expects it,
    // so one 32-bit write serves both types.
    PutU32(tiff, e.value, false);
  }
  PutU32(tiff, 0, false);     // no further directory
  PutU32(tiff, 0x80, false);  // the pixel every strip holds, padded
  for (std::uint32_t i = 0; i < kRows; ++i) PutU32(tiff, kPixel, false);
  for (std::uint32_t i = 0; i < kRows; ++i) PutU32(tiff, 1, false);
  return tiff;
}

Bytes SlowProgressiveJpeg() {
  constexpr int kSide = 4000;
  constexpr int kScans = 480;
  Bytes jpeg = CompressedJpeg(
      kSide, kSide, 1, JCS_GRAYSCALE,
      [](jpeg_compress_struct& info) { jpeg_simple_progression(&info); },
      [](int, JSAMPLE* row) {
        for (int x = 0; x < kSide; ++x) row[x] = static_cast<JSAMPLE>(x * 7);
      });
  // Counting the scans the encoder really wrote makes the total 480 whatever progression it chose.
  RepeatLastScan(jpeg, kScans - ScanCount(jpeg));
  return jpeg;
}

Bytes EndlessQuickTime() {
  Bytes file;
  PutU32(file, 20, true);
  for (const char* part : {"ftyp", "qt  ", "\0\0\0\0", "qt  "})
    file.insert(file.end(), part, part + 4);
  // 16 bytes cover only the size, type, version and entry count, so the table has no room for a
  // single entry.
  PutU32(file, 16, true);
  file.insert(file.end(), {'s', 't', 't', 's', 0, 0, 0, 0});
  PutU32(file, 0xffffffff, true);  // entries
  file.resize(151);
  return file;
}

Bytes BrokenMatroska() {
  Bytes file = {0x1a, 0x45, 0xdf, 0xa3, 0x01, 0xff, 0xff, 0xff,
                0xff, 0xff, 0xff, 0xff, 0x42, 0x86, 0x81, 0x01};
  file.resize(151);
  return file;
}

Bytes LoopingAvi() {
  Bytes file = {'R', 'I', 'F', 'F'};
  PutU32(file, 0xffffffff, false);
  file.insert(file.end(), {'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'});
  // Both claimed lengths reach far past the 151 bytes the file has.
  PutU32(file, 0xfffffff0, false);
  file.insert(file.end(), {'h', 'd', 'r', 'l'});
  file.resize(151);
  return file;
}

}  // namespace lumetry::testing
