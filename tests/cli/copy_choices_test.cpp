// The Responsive page's choice of copies: each density and format asked for gives its own files,
// named so that no two photos share one; the other templates make one JPEG of each size; and an
// update makes, keeps and removes exactly the copies a change of the settings touches.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gallery/copies/renditions.h"
#include "imaging/image.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::FillGallery;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;

// The copies in the gallery, by path relative to it: every file in a folder of its own.
std::vector<std::string> CopiesIn(const TempDir& dir) {
  std::vector<std::string> copies;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const fs::path relative = fs::relative(entry.path(), dir.path());
    if (!entry.is_regular_file() || relative.parent_path().empty()) continue;
    const std::string folder = relative.begin()->string();
    if (folder == "js" || folder == "css" || folder == "images") continue;  // the viewer's
    copies.push_back(relative.generic_string());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

// A photo named a.jpg and another named a.png, in one folder: their copies must not meet. Both
// photos give copies in WebP and AVIF that are smaller than their JPEG ones, at every size.
const std::vector<testing::GalleryPhoto> kTwoNamedA = {{"a.jpg", "free_by_Peter_Nerlich.jpg"},
                                                       {"a.png", "Bridge_by_Sander_Klootwijk.jpg"}};

CliRun RunIn(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--quiet", "-f", "*.*"});
  args.push_back(dir.path());
  return RunCli(args);
}

TEST(CopyChoices, EachDensityAndFormatHasItsOwnFiles) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> copies;
  };
  const std::vector<Case> cases = {
      {{"-t", "Responsive", "--densities", "1"},
       {"medium/a.jpg", "medium/a.png", "small/a.jpg", "small/a.png"}},
      // Twice the width settings, the default of the Responsive page.
      {{"-t", "Responsive"},
       {"medium/a.jpg", "medium/a.png", "medium@2x/a.jpg", "medium@2x/a.png", "small/a.jpg",
        "small/a.png", "small@2x/a.jpg", "small@2x/a.png"}},
      {{"-t", "Responsive", "--densities", "1", "--formats", "avif,jpeg"},
       {"medium-avif/a.jpg.avif", "medium-avif/a.png.avif", "medium/a.jpg", "medium/a.png",
        "small-avif/a.jpg.avif", "small-avif/a.png.avif", "small/a.jpg", "small/a.png"}},
      {{"-t", "Responsive", "--densities", "2", "--formats", "webp"},
       {"medium-webp/a.jpg.webp", "medium-webp/a.png.webp", "medium/a.jpg", "medium/a.png",
        "medium@2x-webp/a.jpg.webp", "medium@2x-webp/a.png.webp", "medium@2x/a.jpg",
        "medium@2x/a.png", "small-webp/a.jpg.webp", "small-webp/a.png.webp", "small/a.jpg",
        "small/a.png", "small@2x-webp/a.jpg.webp", "small@2x-webp/a.png.webp", "small@2x/a.jpg",
        "small@2x/a.png"}},
      // The other templates link one JPEG copy of each size, whatever the settings say.
      {{"-t", "LightBox2", "--formats", "jpeg,webp,avif", "--densities", "1,2"},
       {"medium/a.jpg", "medium/a.png", "small/a.jpg", "small/a.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    FillGallery(dir.path(), kTwoNamedA);
    const CliRun run = RunIn(dir, c.args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(CopiesIn(dir), c.copies);
  }
}

// Each copy is the picture its kind says: the 2x copies twice the width settings, and every
// format's copy of a size the size of the JPEG one, decoding as what its name says.
TEST(CopyChoices, EveryFormatHasTheSizeOfItsJpegCopy) {
  TempDir dir;
  FillGallery(dir.path(), kTwoNamedA);
  ASSERT_EQ(RunIn(dir, {"-t", "Responsive", "--formats", "jpeg,webp,avif", "--small-width", "100",
                        "--medium-width", "500"})
                .status,
            0);
  const auto size = [&](const std::string& copy) {
    imaging::LoadOptions options;
    const auto image = imaging::LoadImage(dir / copy, options);
    EXPECT_TRUE(image) << copy << ": " << (image ? "" : image.error().Message());
    return image ? std::pair(image->width, image->height) : std::pair(0, 0);
  };
  EXPECT_EQ(size("medium/a.jpg").first, 500);
  EXPECT_EQ(size("medium@2x/a.jpg").first, 1000);
  EXPECT_EQ(size("small/a.jpg").first, 100);
  EXPECT_EQ(size("small@2x/a.jpg").first, 200);
  for (const char* folder : {"medium", "medium@2x", "small", "small@2x"}) {
    for (const char* format : {"webp", "avif"}) {
      const std::string jpeg = std::string(folder) + "/a.png";
      EXPECT_EQ(size(std::string(folder) + "-" + format + "/a.png." + format), size(jpeg))
          << folder << " " << format;
    }
  }
}

// A copy at a higher density is made for that many times its width, but never larger than the
// photo, nor smaller than the copy at density 1.
TEST(CopyChoices, SizesAtEachDensity) {
  struct Case {
    int width, height;
    CopyKind kind;
    std::pair<int, int> size;
  };
  const CopyKind medium2{false, 2, CopyFormat::kJpeg};
  const CopyKind small2{true, 2, CopyFormat::kAvif};
  const std::vector<Case> cases = {
      {1600, 1200, CopyKind::kMedium, {500, 375}},
      {1600, 1200, medium2, {1000, 750}},
      {1600, 1200, small2, {200, 150}},
      {800, 600, medium2, {800, 600}},  // as large as the photo
      {800, 600, small2, {200, 150}},
      {400, 300, medium2, {500, 375}},  // as the copy at density 1, already blown up
      {180, 120, small2, {180, 119}},   // the photo's size, not the blown-up medium copy's
      {120, 180, CopyKind::kSmall, {66, 100}},
  };
  RenditionSettings settings;  // medium 500, small 100
  for (const Case& c : cases) {
    EXPECT_EQ(CopySizeFor(c.kind, c.width, c.height, settings, Turn::kNone), c.size)
        << c.width << " x " << c.height << " " << CopyFolder(c.kind);
  }
}

TEST(CopyChoices, AnUpdateMakesKeepsAndRemovesWhatTheSettingsTouch) {
  TempDir dir;
  FillGallery(dir.path(), kTwoNamedA);
  ASSERT_EQ(RunIn(dir, {"-t", "Responsive", "--densities", "1", "--formats", "jpeg,webp",
                        "--small-width", "100", "--medium-width", "500"})
                .status,
            0);
  const std::string jpeg = ReadFile(dir / "medium/a.jpg");

  // A format dropped: its copies are ours, kept unless pruned.
  CliRun run = RunIn(dir, {"--update", "--prune", "--dry-run", "--formats", "jpeg,avif"});
  EXPECT_EQ(run.out.substr(0, run.out.find("Settings:")),
            "Plan: 0 new, 0 to remake, 0 unchanged, 0 orphaned, 2 to complete, 4 no longer asked "
            "for\n"
            "   medium-webp/a.jpg.webp: to remove: no setting asks for it\n"
            "   small-webp/a.jpg.webp: to remove: no setting asks for it\n"
            "   medium-webp/a.png.webp: to remove: no setting asks for it\n"
            "   small-webp/a.png.webp: to remove: no setting asks for it\n");
  run = RunIn(dir, {"--update", "--formats", "jpeg,avif"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(dir / "medium/a.jpg"), jpeg);  // the JPEG copies stay as they were
  EXPECT_TRUE(fs::exists(dir / "medium-avif/a.jpg.avif"));
  EXPECT_TRUE(fs::exists(dir / "small-webp/a.png.webp"));

  // A width changed remakes every copy of that size, in every format; a prune then removes the
  // copies no setting asks for, and nothing else.
  run = RunIn(dir, {"--update", "--prune", "--dry-run", "--medium-width", "400"});
  EXPECT_EQ(run.out.substr(0, run.out.find("Settings:")),
            "Plan: 0 new, 2 to remake, 0 unchanged, 0 orphaned, 4 no longer asked for\n"
            "   a.jpg: to remake: medium width 500 \u2192 400\n"
            "   a.png: to remake: medium width 500 \u2192 400\n"
            "   medium-webp/a.jpg.webp: to remove: no setting asks for it\n"
            "   small-webp/a.jpg.webp: to remove: no setting asks for it\n"
            "   medium-webp/a.png.webp: to remove: no setting asks for it\n"
            "   small-webp/a.png.webp: to remove: no setting asks for it\n");
  run = RunIn(dir, {"--update", "--prune", "--medium-width", "400"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(CopiesIn(dir),
            (std::vector<std::string>{"medium-avif/a.jpg.avif", "medium-avif/a.png.avif",
                                      "medium/a.jpg", "medium/a.png", "small-avif/a.jpg.avif",
                                      "small-avif/a.png.avif", "small/a.jpg", "small/a.png"}));
  const std::string plan = RunIn(dir, {"--update", "--dry-run"}).out;
  EXPECT_EQ(plan.substr(0, plan.find("Settings:")),
            "Plan: 0 new, 0 to remake, 2 unchanged, 0 orphaned\n");
}

// A copy in another format that comes out no smaller than the JPEG copy of its size would only
// make the browsers that take it fetch more: it is not kept, the page offers the JPEG copy in its
// stead, and the record remembers it was made, so that an update leaves it be. Of Dune's copies,
// the AVIF one at 200 pixels is smaller than the JPEG one, and at 500 and 1000 larger, as is the
// WebP one at 1000; free's are all smaller.
TEST(CopyChoices, AFormatCopyNoSmallerThanItsJpegCopyIsNeitherKeptNorOffered) {
  TempDir dir;
  FillGallery(dir.path(), {{"a.jpg", "Dune.jpg"}, {"b.jpg", "free_by_Peter_Nerlich.jpg"}});
  CliRun run = RunIn(dir, {"-t", "Responsive", "--formats", "jpeg,webp,avif", "--medium-width",
                           "200", "--small-width", "100"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_TRUE(fs::exists(dir / "medium-avif/a.jpg.avif"));

  // The medium copies made anew at 500: Dune's AVIF one, ours, goes.
  run = RunIn(dir, {"--update", "--medium-width", "500"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> expected;
  for (const std::string folder : {"medium", "medium@2x", "small", "small@2x"}) {
    for (const std::string name : {"a.jpg", "b.jpg"}) {
      for (const std::string format : {"", "-avif", "-webp"}) {
        const std::string copy =
            folder + format + "/" + name + (format.empty() ? "" : "." + format.substr(1));
        if (copy != "medium-avif/a.jpg.avif" && copy != "medium@2x-avif/a.jpg.avif" &&
            copy != "medium@2x-webp/a.jpg.webp") {
          expected.push_back(copy);
        }
      }
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(CopiesIn(dir), expected);
  const std::string page = ReadFile(dir / "index.html");
  EXPECT_NE(page.find("<li style=\"--w:100;--h:62\"><a id=\"a.jpg\" href=\"medium/a.jpg\" "
                      "data-pswp-width=\"1000\" "
                      "data-pswp-height=\"625\" data-pswp-srcset=\"medium/a.jpg 500w, "
                      "medium@2x/a.jpg 1000w\" data-webp-srcset=\"medium-webp/a.jpg.webp 500w, "
                      "medium@2x/a.jpg 1000w\"><picture><source type=\"image/avif\" "
                      "srcset=\"small-avif/a.jpg.avif 1x, small@2x-avif/a.jpg.avif 2x\"><source "
                      "type=\"image/webp\" srcset=\"small-webp/a.jpg.webp 1x, "
                      "small@2x-webp/a.jpg.webp 2x\"><img src=\"small/a.jpg\" "
                      "srcset=\"small/a.jpg 1x, small@2x/a.jpg 2x\" width=\"100\" height=\"62\" "
                      "alt=\"a\"></picture></a></li>\r\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(" data-avif-srcset=\"medium-avif/b.jpg.avif 500w, "
                      "medium@2x-avif/b.jpg.avif 1000w\" data-webp-srcset=\"medium-webp/b.jpg.webp "
                      "500w, medium@2x-webp/b.jpg.webp 1000w\"><picture><source "
                      "type=\"image/avif\" srcset=\"small-avif/b.jpg.avif 1x, "
                      "small@2x-avif/b.jpg.avif 2x\">"),
            std::string::npos)
      << page;

  // Nothing to do from here on: the copies left out are not missing.
  run = RunIn(dir, {"--update", "--dry-run"});
  EXPECT_EQ(run.out.substr(0, run.out.find("Settings:")),
            "Plan: 0 new, 0 to remake, 2 unchanged, 0 orphaned\n");
  std::map<std::string, std::pair<std::string, std::int64_t>> before;
  for (const std::string& copy : CopiesIn(dir)) {
    before[copy] = {ReadFile(dir / copy), testing::ModifiedNs(dir / copy)};
  }
  run = RunIn(dir, {"--update"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.rfind("Available files to process: 2\nFiles processed: 0\n", 0), 0u) << run.out;
  std::map<std::string, std::pair<std::string, std::int64_t>> after;
  for (const std::string& copy : CopiesIn(dir)) {
    after[copy] = {ReadFile(dir / copy), testing::ModifiedNs(dir / copy)};
  }
  EXPECT_TRUE(after == before);
  EXPECT_EQ(ReadFile(dir / "index.html"), page);
}

// A prune removes from the folders of kinds no longer asked for: one that is a link, which would
// send the removals elsewhere, stops the run, and the files it leads to stay.
// Wine, which runs the Windows tests, makes no symbolic link that Windows programs see as one.
#ifndef _WIN32
TEST(CopyChoices, APruneNeverRemovesThroughALinkedFolder) {
  TempDir dir;
  TempDir elsewhere;
  FillGallery(dir.path(), kTwoNamedA);
  ASSERT_EQ(RunIn(dir, {"-t", "Responsive", "--densities", "1", "--formats", "jpeg,avif"}).status,
            0);
  fs::rename(dir / "medium-avif", elsewhere / "moved");
  fs::create_directory_symlink(elsewhere / "moved", dir / "medium-avif");
  const CliRun run = RunIn(dir, {"--update", "--prune", "--formats", "jpeg"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("it is a link"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(elsewhere / "moved/a.jpg.avif"));
  EXPECT_TRUE(fs::exists(elsewhere / "moved/a.png.avif"));
}
#endif

}  // namespace
}  // namespace lumetry
