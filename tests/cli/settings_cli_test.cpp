// lumetry-cli remembers a gallery: a bare run repeats the last one, options given override the
// gallery's settings file and are saved in it, and a file it cannot read stops the run untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "imaging/image.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CopySnapshot;
using testing::FillGallery;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::TestPhoto;
using testing::WriteFile;

const std::vector<testing::GalleryPhoto> kFlowers = {
    {"a.jpg", "FreshFlower.jpg"}, {"b.jpg", "FreshFlower.jpg"}, {"c.jpg", "FreshFlower.jpg"}};

// Takes the longer side of the copy. A copy that does not load gives 0, which no expected width
// equals, so the check fails instead of reading a missing image.
int MediumWidth(const TempDir& dir, const char* name) {
  const auto copy = imaging::LoadImage(dir / ("medium/" + std::string(name)));
  return copy ? std::max(copy->width, copy->height) : 0;
}

// Cuts from the first match of `start` up to the newline: in "a\nSettings: x\n" the match is at 2
// and the newline at 13, so 11 characters are returned. Without a newline the rest of the text is
// returned, and without a match an empty string.
std::string Line(const std::string& out, std::string_view start) {
  const std::size_t at = out.find(start);
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST(SettingsCli, ABareRunRepeatsTheLastOne) {
  TempDir dir;
  FillGallery(dir.path(), kFlowers);
  CliRun run = RunCli({"--quiet", "-t", "Responsive", "--title", "Lake weekend", "--medium-width",
                       "800", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Line(run.out, "Settings:"),
            "Settings: from the command line (--template, --title, --medium-width); saved in "
            "lumetry.toml");
  const std::string page = ReadFile(dir / "index.html");
  const auto copies = CopySnapshot(dir.path());
  EXPECT_EQ(MediumWidth(dir, "a.jpg"), 800);

  run = RunCli({"--quiet", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Line(run.out, "Settings:"), "Settings: from lumetry.toml");
  EXPECT_EQ(ReadFile(dir / "index.html"), page);
  EXPECT_EQ(CopySnapshot(dir.path()), copies);

  // --update with no size given keeps the gallery's widths: nothing to remake.
  run = RunCli({"--quiet", "--update", "-t", "Responsive", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Plan: 0 new, 0 to remake, 3 unchanged, 0 orphaned\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(CopySnapshot(dir.path()), copies);

  // A width given on the command line is saved: the next bare --update keeps it.
  run = RunCli({"--quiet", "--update", "--medium-width", "640", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "lumetry-cli: remaking the copies of all 3 photos: medium width 800 \u2192 640\n");
  EXPECT_EQ(MediumWidth(dir, "a.jpg"), 640);
  run = RunCli({"--quiet", "--update", dir.path()});
  EXPECT_NE(run.out.find("Plan: 0 new, 0 to remake, 3 unchanged"), std::string::npos) << run.out;
  EXPECT_NE(ReadFile(dir / "index.html").find("Lake weekend"), std::string::npos);
}

TEST(SettingsCli, NoSettingsNeitherReadsNorWritesTheFile) {
  TempDir dir;
  FillGallery(dir.path(), kFlowers);
  ASSERT_EQ(RunCli({"--quiet", "--title", "Kept", "--medium-width", "800", dir.path()}).status, 0);
  const std::string saved = ReadFile(dir / "lumetry.toml");
  const CliRun run = RunCli({"--quiet", "--no-settings", "--update", "--dry-run", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("3 to remake"), std::string::npos) << run.out;  // 500 again
  EXPECT_EQ(Line(run.out, "Settings:"), "Settings: from the command line; lumetry.toml left alone");
  ASSERT_EQ(RunCli({"--quiet", "--no-settings", "-t", "Simple", dir.path()}).status, 0);
  EXPECT_EQ(ReadFile(dir / "lumetry.toml"), saved);
}

TEST(SettingsCli, AGalleryWithoutAFileKeepsItsCopiesWidths) {
  TempDir dir;
  FillGallery(dir.path(), kFlowers);
  ASSERT_EQ(RunCli({"--quiet", "--medium-width", "800", "--small-width", "150", dir.path()}).status,
            0);
  fs::remove(dir / "lumetry.toml");  // as a gallery made before the file was kept
  const CliRun run = RunCli({"--quiet", "--update", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Plan: 0 new, 0 to remake, 3 unchanged"), std::string::npos) << run.out;
  EXPECT_EQ(Line(run.out, "Settings:"),
            "Settings: from the command line and the copies' widths (medium 800, small 150); "
            "saved in lumetry.toml");
}

TEST(SettingsCli, AFileItCannotReadStopsTheRunAndStaysAsItWas) {
  for (const std::string& text : {std::string("version = 7\n"), std::string("title = \"x\n")}) {
    TempDir dir;
    FillGallery(dir.path(), kFlowers);
    WriteFile(dir / "lumetry.toml", text);
    const CliRun run = RunCli({"--quiet", "--title", "New", dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("lumetry-cli: " + dir / "lumetry.toml" + ": cannot be read: "))
        << run.err;
    EXPECT_TRUE(run.err.ends_with(" (fix it, or leave it out with --no-settings)\n")) << run.err;
    EXPECT_EQ(ReadFile(dir / "lumetry.toml"), text);
    EXPECT_FALSE(fs::exists(dir / "index.html"));
  }
}

#ifndef _WIN32  // Wine, which runs the Windows tests, makes no links
// The gallery is made from a linked settings file, and the options given are not saved: the run
// says so, and the link and the file it leads to stay as they were.
TEST(SettingsCli, ALinkedFileIsReadButNotSavedTo) {
  TempDir dir, elsewhere;
  FillGallery(dir.path(), kFlowers);
  const std::string text = "title = \"Shared\"\n";
  WriteFile(elsewhere / "shared.toml", text);
  fs::create_symlink(elsewhere / "shared.toml", dir / "lumetry.toml");
  const CliRun run = RunCli({"--quiet", "--columns", "4", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Line(run.out, "Settings:"),
            "Settings: from lumetry.toml and the command line (--columns)");
  EXPECT_EQ(run.err, "lumetry-cli: " + dir / "lumetry.toml" +
                         ": not saved: it is a link, and the settings are written neither through "
                         "it nor over it\n");
  EXPECT_NE(ReadFile(dir / "index.html").find("Shared"), std::string::npos);
  EXPECT_EQ(fs::read_symlink(dir / "lumetry.toml").string(), elsewhere / "shared.toml");
  EXPECT_EQ(ReadFile(elsewhere / "shared.toml"), text);
}
#endif

}  // namespace
}  // namespace lumetry
