// The JPEG writer, read back through libjpeg: what the copies promise is in their headers
// (quality, sampling, coding, density, profile), not in exact bytes of one libjpeg build.

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

// What a decoder sees in the header of an encoded copy.
struct Header {
  int width = 0;
  int height = 0;
  int components = 0;
  // One {horizontal, vertical} pair per component, in the header's order; {2, 2}, {1, 1}, {1, 1}
  // is 4:2:0.
  std::vector<std::array<int, 2>> sampling;
  bool progressive = false;
  bool arithmetic = false;
  bool jfif = false;
  // Starts at -1, which JFIF does not define, so a header that could not be read never passes for
  // one with a unit.
  int densityUnit = -1;
  int density = 0;
  std::vector<std::vector<int>> quantTables;
  std::vector<int> lumaDcBits;  // Huffman code counts of the luminance DC table
  std::vector<std::uint8_t> icc;
  int otherMarkers = 0;  // EXIF, comments and anything else we do not write
};

// `mgr` must stay the first member: libjpeg hands back only a pointer to it, and that pointer is
// cast to the whole struct to reach `back`.
struct ReadFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};

// libjpeg does not allow error_exit to return, so a fatal error leaves by a jump to the setjmp in
// ReadHeaderInto, whose frame must still be live.
[[noreturn]] void Jump(j_common_ptr ci) {
  std::longjmp(reinterpret_cast<ReadFailure*>(ci->err)->back, 1);
}

// Returns false after a fatal libjpeg error. `info->err` must already point into a ReadFailure.
// Keep objects with destructors out of this function, since jumping past one is undefined; the
// caller owns them instead.
bool ReadHeaderInto(jpeg_decompress_struct* info, const std::vector<std::uint8_t>* bytes) {
  ReadFailure* failure = reinterpret_cast<ReadFailure*>(info->err);
  if (setjmp(failure->back)) return false;
  // Comes after setjmp because creation can itself raise a fatal error.
  jpeg_create_decompress(info);
  jpeg_mem_src(info, bytes->data(), static_cast<unsigned long>(bytes->size()));
  // Markers must be asked for before the header is read, or libjpeg drops them. APP0 is left out,
  // so the JFIF marker is not counted among the others.
  jpeg_save_markers(info, JPEG_COM, 0xFFFF);
  for (int m = 1; m < 16; ++m) jpeg_save_markers(info, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(info, TRUE);
  return true;
}

Header ReadHeader(const std::vector<std::uint8_t>& bytes) {
  Header header;
  jpeg_decompress_struct info{};
  ReadFailure failure{};
  info.err = jpeg_std_error(&failure.mgr);
  // Set after jpeg_std_error, which fills in the default handlers and would overwrite this one.
  failure.mgr.error_exit = Jump;
  const bool ok = ReadHeaderInto(&info, &bytes);
  EXPECT_TRUE(ok);
  if (ok) {
    header.width = static_cast<int>(info.image_width);
    header.height = static_cast<int>(info.image_height);
    header.components = info.num_components;
    for (int i = 0; i < info.num_components; ++i) {
      header.sampling.push_back({info.comp_info[i].h_samp_factor, info.comp_info[i].v_samp_factor});
    }
    header.progressive = info.progressive_mode;
    header.arithmetic = info.arith_code;
    header.jfif = info.saw_JFIF_marker;
    header.densityUnit = info.density_unit;
    header.density = info.X_density;
    for (JQUANT_TBL* table : info.quant_tbl_ptrs) {
      if (!table) continue;
      header.quantTables.emplace_back(table->quantval, table->quantval + DCTSIZE2);
    }
    if (info.dc_huff_tbl_ptrs[0]) {
      // libjpeg leaves bits[0] unused; bits[1] to bits[16] count the codes of 1 to 16 bits.
      header.lumaDcBits.assign(info.dc_huff_tbl_ptrs[0]->bits + 1,
                               info.dc_huff_tbl_ptrs[0]->bits + 17);
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    // Joins the saved APP2 segments into one malloc'd block, which the caller must free.
    if (jpeg_read_icc_profile(&info, &icc, &iccLength)) {
      header.icc.assign(icc, icc + iccLength);
      std::free(icc);
    }
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
      if (m->marker != JPEG_APP0 + 2) ++header.otherMarkers;
    }
  }
  // Needed after a failure too; `info` starts zeroed, so this is harmless even if creation failed.
  jpeg_destroy_decompress(&info);
  return header;
}

// `x` counts samples, not pixels, so channels differ by 7. Values wrap: sample 36 of row 2 is 252
// + 6 = 258, stored as 2, which gives the picture hard edges.
Image Gradient(int width, int height, int channels) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(image.rowBytes() * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * channels; ++x) {
      image.row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
    }
  }
  return image;
}

// A refused picture fails the test here and yields no bytes, which ReadHeader then reports as
// unreadable.
std::vector<std::uint8_t> Encode(const Image& image, int quality) {
  auto bytes = EncodeJpeg(image, quality);
  EXPECT_TRUE(bytes.ok()) << (bytes ? "" : bytes.error().Message());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST(EncodeJpeg, WritesPlainBaselineColour) {
  // Neither side is a multiple of the 16-pixel block that 4:2:0 codes, so the header must state
  // the true size, not the padded 48 x 32.
  const Header header = ReadHeader(Encode(Gradient(37, 21, 3), 95));
  EXPECT_EQ(header.width, 37);
  EXPECT_EQ(header.height, 21);
  ASSERT_EQ(header.components, 3);
  EXPECT_EQ(header.sampling, (std::vector<std::array<int, 2>>{{2, 2}, {1, 1}, {1, 1}}));
  EXPECT_FALSE(header.progressive);
  EXPECT_FALSE(header.arithmetic);
  // The standard luminance DC table; an optimised one would be fitted to this picture.
  EXPECT_EQ(header.lumaDcBits, (std::vector<int>{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(header.jfif);
  EXPECT_EQ(header.densityUnit, 1);
  EXPECT_EQ(header.density, 96);  // the picture stated no resolution
  EXPECT_EQ(header.otherMarkers, 0);
  EXPECT_TRUE(header.icc.empty());
}

TEST(EncodeJpeg, GreyStaysOneComponent) {
  const Header header = ReadHeader(Encode(Gradient(8, 8, 1), 90));
  EXPECT_EQ(header.components, 1);
  EXPECT_EQ(header.quantTables.size(), 1u);
}

TEST(EncodeJpeg, QualityIsClampedToTheLibraryRange) {
  const Image image = Gradient(16, 16, 3);
  const Header at100 = ReadHeader(Encode(image, 100));
  for (const auto& table : at100.quantTables) {
    // Quality 100 brings all 64 quantiser steps down to 1.
    EXPECT_EQ(table, std::vector<int>(DCTSIZE2, 1));
  }
  for (int quality : {101, 105, 255}) {
    EXPECT_EQ(ReadHeader(Encode(image, quality)).quantTables, at100.quantTables) << quality;
  }
  // Shows that quality does change the tables, without which the equalities above would prove
  // nothing.
  EXPECT_NE(ReadHeader(Encode(image, 95)).quantTables, at100.quantTables);
  EXPECT_EQ(ReadHeader(Encode(image, 0)).quantTables, ReadHeader(Encode(image, 1)).quantTables);
}

TEST(EncodeJpeg, CarriesResolutionAndProfile) {
  Image image = Gradient(9, 9, 3);
  image.dotsPerInch = 300;
  // A segment holds at most 65519 profile bytes after its length and ICC header, so 4481 spill
  // into the second.
  image.iccProfile.assign(70000, 0x5A);  // needs two APP2 segments
  const Header header = ReadHeader(Encode(image, 90));
  EXPECT_EQ(header.density, 300);
  EXPECT_EQ(header.icc, image.iccProfile);
}

TEST(EncodeJpeg, DecodesBackCloseToTheOriginal) {
  const Image image = Gradient(40, 24, 3);
  auto decoded = DecodeImage(Encode(image, 100));
  ASSERT_TRUE(decoded.ok());
  ASSERT_EQ(decoded->pixels.size(), image.pixels.size());
  double total = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    total += std::abs(decoded->pixels[i] - image.pixels[i]);
  }
  // 4:2:0 chroma costs some detail on this busy gradient, but nothing like a channel swap.
  EXPECT_LT(total / static_cast<double>(image.pixels.size()), 12.0);
}

TEST(EncodeJpeg, RefusesWhatJpegCannotHold) {
  Image rgba = Gradient(4, 4, 3);
  rgba.channels = 4;
  // 4 x 4 x 4 bytes, so the buffer fits the channel count and only that count is at fault.
  rgba.pixels.resize(64);
  auto refused = EncodeJpeg(rgba, 90);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().cause, "JPEG can save only RGB or GreyScale images");
  EXPECT_FALSE(EncodeJpeg(Image{}, 90).ok());
}

}  // namespace
}  // namespace lumetry::imaging
