// Every non-JPEG file under tests/data, against what the manifest says about it: valid
// files decode to their stated size, broken ones are refused with a reason (or, where noted,
// still give their picture), and nothing crashes or reads out of bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

using testing::TestData;

using testing::ManifestRow;
using testing::ManifestRowName;

// The JPEG codec has its own tests.
std::vector<ManifestRow> ReadManifest(std::string_view folder) {
  std::vector<ManifestRow> rows;
  for (auto& row : testing::ReadManifest(folder)) {
    if (row.path.find("/jpeg/") == std::string::npos) rows.push_back(row);
  }
  return rows;
}

// Files whose pictures are grey come out with one channel; everything else is RGB.
const std::map<std::string, int, std::less<>> kGreyFiles = {
    {"formats/png/basn0g01.png", 1},
    {"formats/png/basn0g08.png", 1},
    {"formats/png/basn0g16.png", 1},
    {"formats/png/basn4a08.png", 1},
    {"formats/png/basn4a16.png", 1},
    {"formats/pnm/hopper_16bit.pgm", 1},
    {"formats/pnm/hopper_1bit.pbm", 1},
    {"formats/pnm/hopper_1bit_plain.pbm", 1},
    {"formats/pnm/hopper_8bit.pgm", 1},
    {"formats/pnm/hopper_8bit_plain.pgm", 1},
    {"formats/tga/200x32_l_bl_rle.tga", 1},
    {"formats/tiff/16bit.deflate.tif", 1},
    {"formats/tiff/hopper_g4.tif", 1},
    {"formats/tiff/minisblack-2c-8b-alpha.tiff", 1},
    {"formats/tiff/miniswhite-1c-1b-g3.tiff", 1},
    {"formats/tiff/miniswhite-1c-1b.tiff", 1},
    {"formats/jp2/16bit.cropped.j2k", 1},
};

// Formats no linked library decodes: they must be refused as unknown, never misread.
const auto Unsupported = testing::UnsupportedFormat;

// Run-length BMPs are BMPs that stb cannot read: refused with a reason, not as unknown.
bool RefusedVariant(const ManifestRow& row) {
  return row.path.find("rle.bmp") != std::string::npos;
}

class ValidFile : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(ValidFile, DecodesToItsSize) {
  const ManifestRow& row = GetParam();
  const auto image = LoadImage(TestData(row.path));
  if (Unsupported(row)) {
    ASSERT_FALSE(image.ok()) << row.path;
    EXPECT_EQ(image.error().kind, ErrorKind::kUnknownFormat) << image.error().Message();
    return;
  }
  if (RefusedVariant(row)) {
    ASSERT_FALSE(image.ok()) << row.path;
    EXPECT_NE(image.error().kind, ErrorKind::kUnknownFormat) << image.error().Message();
    return;
  }
  ASSERT_TRUE(image.ok()) << image.error().Message();
  EXPECT_EQ(image->width, row.width);
  EXPECT_EQ(image->height, row.height);
  EXPECT_EQ(image->sourceWidth, row.width);
  EXPECT_EQ(image->sourceHeight, row.height);
  const auto grey = kGreyFiles.find(row.path);
  EXPECT_EQ(image->channels, grey != kGreyFiles.end() ? grey->second : 3);
  EXPECT_EQ(image->pixels.size(),
            static_cast<std::size_t>(image->width) * image->height * image->channels);
}

INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, ::testing::ValuesIn(ReadManifest("formats/")),
                         ManifestRowName);

// Broken files that still give their picture: the damage lies where no pixel depends on it, or
// the format has no way to tell (stb reads missing BMP/TGA bytes as zero).
const std::map<std::string, bool, std::less<>> kStillDecodes = {
    {"broken/bmp/badbitssize.bmp", true},
    {"broken/bmp/pal8badindex.bmp", true},
    {"broken/bmp/rgb24-truncated.bmp", true},
    {"broken/bmp/shortfile.bmp", true},
    {"broken/gif/chi-truncated.gif", true},
    {"broken/png/empty_ancillary_chunks.png", true},
    {"broken/png/huge-valid-20000x20000-1bit.png", true},  // 400 MB as grey: within the budget
    {"broken/png/truncated_end_chunk.png", true},
    {"broken/tga/cross_scan_line_truncated.tga", true},
};

class BrokenFile : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(BrokenFile, IsRefusedWithAReasonOrStillDecodes) {
  const ManifestRow& row = GetParam();
  const auto image = LoadImage(TestData(row.path));
  if (kStillDecodes.contains(row.path)) {
    ASSERT_TRUE(image.ok()) << image.error().Message();
    if (row.width > 0) {
      EXPECT_EQ(image->width, row.width);
      EXPECT_EQ(image->height, row.height);
    }
    return;
  }
  ASSERT_FALSE(image.ok()) << row.path << " decoded as " << image->width << "x" << image->height;
  const Error& error = image.error();
  EXPECT_EQ(error.path, TestData(row.path));
  EXPECT_FALSE(error.cause.empty());
  if (row.path == "broken/png/bomb-100000x100000.png" || row.path == "broken/bmp/reallybig.bmp") {
    EXPECT_EQ(error.kind, ErrorKind::kTooLarge) << error.Message();
  }
  // Files with no known signature must not be guessed at.
  if (row.path.find("/misc/") != std::string::npos || Unsupported(row)) {
    EXPECT_EQ(error.kind, ErrorKind::kUnknownFormat) << error.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Broken, BrokenFile, ::testing::ValuesIn(ReadManifest("broken/")),
                         ManifestRowName);

// Several photos decode at once in a run. Error texts are kept per handle, so each broken file
// must give the same message on a busy thread as alone, and each picture the same pixels.
TEST(ConcurrentDecode, GivesTheSameResultsAsOneAtATime) {
  const std::vector<std::string> files = {
      "broken/tiff/crash-74d2a78403a5a59db1fb0a2b8735ac068a75f6e3.tif",
      "broken/tiff/seek_too_large.tif",
      "broken/jp2/zero_height.j2k",
      "broken/jp2/unbound_variable.jp2",
      "broken/png/xcsn0g01.png",
      "broken/gif/hopper-truncated.gif",
      "formats/tiff/quad-tile.jpg.tiff",
      "formats/jp2/test-card-lossy-tiled.jp2",
      "formats/png/basi6a08.png",
      "formats/gif/transparent.gif",
      "formats/mng/dispose_bgnd.mng",
      "formats/webp/transparent.webp",
      "formats/bmp/rgba32.bmp"};
  auto outcome = [](const std::string& file) {
    const auto image = LoadImage(TestData(file));
    if (!image) return image.error().Message();
    return std::string(image->pixels.begin(), image->pixels.end());
  };
  std::vector<std::string> alone;
  for (const std::string& file : files) alone.push_back(outcome(file));

  constexpr int kThreads = 4, kRounds = 3;
  std::vector<std::vector<std::string>> seen(kThreads);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          for (std::size_t i = 0; i < files.size(); ++i) {
            seen[t].push_back(outcome(files[(i + t) % files.size()]));
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t k = 0; k < seen[t].size(); ++k) {
      const std::size_t file = (k % files.size() + t) % files.size();
      EXPECT_EQ(seen[t][k], alone[file]) << files[file] << " on thread " << t;
    }
  }
}

}  // namespace
}  // namespace lumetry::imaging
