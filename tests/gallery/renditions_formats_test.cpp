// Every picture under tests/data that a linked decoder reads, whatever its format,
// gets a medium and a small JPEG copy of the size the size rule gives, under its own name.
#include <gtest/gtest.h>

#include <filesystem>

#include "gallery/copies/renditions.h"
#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ManifestRow;
using testing::ReadFile;
using testing::TempDir;
using testing::TestData;

class EveryFormat : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(EveryFormat, GetsCopiesOfTheRightSize) {
  const ManifestRow& row = GetParam();
  const auto photo = imaging::LoadImage(TestData(row.path));
  if (!photo) {
    // Only the formats no linked library reads may be refused, with run-length BMPs (stb
    // reads none) and 12-bit JPEG (Debian's libjpeg-turbo is built for 8-bit samples only).
    EXPECT_TRUE(testing::UnsupportedFormat(row) || row.path.ends_with("rle.bmp") ||
                row.path.ends_with("monkey12.jpg"))
        << photo.error().Message();
    return;
  }
  TempDir dir;
  const std::string name = fs::path(row.path).filename().string();
  fs::copy_file(TestData(row.path), dir / name);
  fs::create_directory(dir / "medium");
  fs::create_directory(dir / "small");
  const RenditionOutcome outcome = MakeRenditions(dir.path(), name, {500, 100, 5}, {});
  EXPECT_TRUE(outcome.processed);
  // A file that is cut short (ultrahdr.jpg is) still gets its copies, with a note; nothing else
  // may go wrong.
  for (const Error& problem : outcome.problems) {
    if (problem.cause != photo->damage) ADD_FAILURE() << problem.Message();
  }
  EXPECT_FALSE(outcome.copyMissing);

  const auto medium = imaging::LoadImage(dir / ("medium/" + name));
  const auto small = imaging::LoadImage(dir / ("small/" + name));
  ASSERT_TRUE(medium && small);
  EXPECT_EQ(ReadFile(dir / ("medium/" + name)).substr(0, 3), "\xFF\xD8\xFF");
  const auto mediumSize = CopySize(static_cast<unsigned>(photo->sourceWidth),
                                   static_cast<unsigned>(photo->sourceHeight), 500);
  EXPECT_EQ(std::pair(medium->width, medium->height), mediumSize);
  EXPECT_EQ(std::pair(small->width, small->height),
            CopySize(static_cast<unsigned>(mediumSize.first),
                     static_cast<unsigned>(mediumSize.second), 100));
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::ValuesIn(testing::ReadManifest("formats/")),
                         testing::ManifestRowName);

}  // namespace
}  // namespace lumetry
