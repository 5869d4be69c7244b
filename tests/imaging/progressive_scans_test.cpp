// A progressive photo decoded at 1/8 is read without its luma AC scans; the picture must be the
// one the whole file gives at 1/8, to the byte, whatever scan script made the file.
// clang-format off
#include <cstdio>
// clang-format on

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <vector>

#include "imaging/image.h"
#include "support/jpeg_fixture.h"

namespace lumetry::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One scan of a script: the components, then spectral start and end, then successive
// approximation high and low.
struct Scan {
  std::vector<int> components;
  int ss, se, ah, al;
};

// A picture with detail at every scale, so that every band of coefficients matters.
Bytes Encode(int components, const std::vector<Scan>& script, int hSample = 2, int vSample = 2) {
  constexpr int kWidth = 1600, kHeight = 1200;
  std::vector<jpeg_scan_info> scans;
  for (const Scan& scan : script) {
    jpeg_scan_info s{};
    s.comps_in_scan = static_cast<int>(scan.components.size());
    for (std::size_t i = 0; i < scan.components.size(); ++i) {
      s.component_index[i] = scan.components[i];
    }
    s.Ss = scan.ss;
    s.Se = scan.se;
    s.Ah = scan.ah;
    s.Al = scan.al;
    scans.push_back(s);
  }
  return testing::CompressedJpeg(
      kWidth, kHeight, components, components == 3 ? JCS_RGB : JCS_GRAYSCALE,
      [&](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 92, TRUE);
        if (components == 3) {
          info.comp_info[0].h_samp_factor = hSample;
          info.comp_info[0].v_samp_factor = vSample;
        }
        if (scans.empty()) {
          jpeg_simple_progression(&info);
        } else {
          info.scan_info = scans.data();
          info.num_scans = static_cast<int>(scans.size());
        }
      },
      [&](int y, JSAMPLE* row) {
        for (int x = 0; x < kWidth; ++x) {
          for (int c = 0; c < components; ++c) {
            row[static_cast<std::size_t>(x) * components + c] = static_cast<JSAMPLE>(
                (x * (c + 3) + y * (5 - c) + (x * y % 97) * 2 + ((x / 8 + y / 8) % 2) * 60) & 0xFF);
          }
        }
      });
}

// The whole file through libjpeg at 1/8, set up as our decoder sets it up.
Bytes WholeFileAtOneEighth(const Bytes& jpeg, int& width, int& height) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  errors.emit_message = [](j_common_ptr, int) {};  // a cut file's warning is expected
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = info.num_components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * info.output_components;
  Bytes pixels(rowBytes * height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[] = {pixels.data() + rowBytes * info.output_scanline};
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

struct ScriptCase {
  const char* name;
  int components;
  std::vector<Scan> script;  // empty: libjpeg's own, with successive approximation
  int hSample = 2;
  int vSample = 2;
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

const ScriptCase kScripts[] = {
    {"LibjpegDefault", 3, {}},
    {"NoSuccessiveApproximation",
     3,
     {{{0, 1, 2}, 0, 0, 0, 0},
      {{0}, 1, 5, 0, 0},
      {{2}, 1, 63, 0, 0},
      {{1}, 1, 63, 0, 0},
      {{0}, 6, 63, 0, 0}}},
    {"ComponentsApartAndDcRefined",
     3,
     {{{0}, 0, 0, 0, 1},
      {{1}, 0, 0, 0, 1},
      {{2}, 0, 0, 0, 1},
      {{0}, 1, 9, 0, 2},
      {{1, 2}, 0, 0, 1, 0},
      {{0}, 0, 0, 1, 0},
      {{1}, 1, 63, 0, 0},
      {{2}, 1, 63, 0, 0},
      {{0}, 10, 63, 0, 2},
      {{0}, 1, 63, 2, 1},
      {{0}, 1, 63, 1, 0}}},
    {"NoChromaSubsampling", 3, {}, 1, 1},
    {"Grey", 1, {}},
};

class ProgressiveAtOneEighth : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ProgressiveAtOneEighth, GivesWhatTheWholeFileGives) {
  const ScriptCase& c = GetParam();
  const Bytes jpeg = Encode(c.components, c.script, c.hSample, c.vSample);
  int width = 0, height = 0;
  const Bytes expected = WholeFileAtOneEighth(jpeg, width, height);
  LoadOptions options;
  options.minReducedWidth = width;
  options.minReducedHeight = height;
  auto image = DecodeImage(jpeg, options);
  ASSERT_TRUE(image.ok()) << image.error().Message();
  ASSERT_EQ(image->width, width);
  ASSERT_EQ(image->height, height);
  EXPECT_TRUE(image->pixels == expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ProgressiveAtOneEighth, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// `segment` put in before the last scan.
Bytes WithSegmentBeforeLastScan(Bytes jpeg, const Bytes& segment) {
  std::size_t last = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;  // FF DA is never inside scan data
  }
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(last), segment.begin(), segment.end());
  return jpeg;
}

// Files laid out otherwise than the scan walk expects are decoded whole, and files with other
// segments between their scans are still read without the luma's AC scans; either way the
// picture is the whole file's. A cut file shows which way it went: read without the AC scans,
// it would come out without libjpeg's smoothing of what is missing.
TEST(ProgressiveAtOneEighth, OddFilesGiveWhatTheWholeFileGives) {
  const Bytes whole = Encode(3, {});
  const struct {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"cut short, no end marker", Bytes(whole.begin(), whole.begin() + whole.size() * 3 / 5)},
      {"a line count (DNL) between scans",
       WithSegmentBeforeLastScan(whole, {0xFF, 0xDC, 0x00, 0x04, 0x04, 0xB0})},
      {"a comment between scans",
       WithSegmentBeforeLastScan(whole, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'})},
  };
  for (const auto& c : cases) {
    int width = 0, height = 0;
    const Bytes expected = WholeFileAtOneEighth(c.jpeg, width, height);
    LoadOptions options;
    options.minReducedWidth = width;
    options.minReducedHeight = height;
    auto image = DecodeImage(c.jpeg, options);
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().Message();
    ASSERT_EQ(image->width, width) << c.name;
    EXPECT_TRUE(image->pixels == expected) << c.name;
  }
}

}  // namespace
}  // namespace lumetry::imaging
