// The medium and small copies of one photo: sizes, turns, quality, and what is left alone.
#include "gallery/copies/renditions.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stop_token>

#include "base/files.h"
#include "imaging/image.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using lumetry::testing::ReadFile;
using lumetry::testing::TempDir;
using lumetry::testing::TestData;
using lumetry::testing::WriteFile;
using lumetry::testing::WritePhoto;

// --- Size rule

struct SizeCase {
  // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  std::string_view name;
  unsigned width;
  unsigned height;
  unsigned target;
  // Width first, then height, the same order as the pair CopySize returns.
  std::pair<int, int> expected;
};

class CopySizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CopySizes, LongerSideBecomesTheTarget) {
  const SizeCase& c = GetParam();
  // The longer side takes the target and the other is scaled with its fraction dropped: 600 x 400
  // at 100 gives 66.67 for the height, so 100 x 66.
  EXPECT_EQ(CopySize(c.width, c.height, c.target), c.expected);
}

// The small rows start from the size the medium row above them gives (3000 x 2000 becomes 600 x
// 400, which becomes 100 x 66), because a small copy is scaled from the medium picture and not
// from the photo.
INSTANTIATE_TEST_SUITE_P(
    Renditions, CopySizes,
    ::testing::Values(SizeCase{"landscape_medium", 3000, 2000, 600, {600, 400}},
                      SizeCase{"landscape_small", 600, 400, 100, {100, 66}},
                      SizeCase{"portrait_medium", 2000, 3000, 600, {400, 600}},
                      SizeCase{"portrait_small", 400, 600, 100, {66, 100}},
                      SizeCase{"square_medium", 1000, 1000, 500, {500, 500}},
                      SizeCase{"square_small", 500, 500, 100, {100, 100}},
                      SizeCase{"enlarged", 300, 200, 500, {500, 333}},
                      // The quotient first, then the product: 100 x 28, not 100 x 29.
                      SizeCase{"quotient_first", 1000, 290, 100, {100, 28}},
                      // A side is never less than a pixel.
                      SizeCase{"strip", 8000, 1, 1500, {1500, 1}},
                      SizeCase{"column", 1, 8000, 1500, {1, 1500}},
                      SizeCase{"too_thin", 5000, 10, 100, {100, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Rotation lists

TEST(RotationList, MatchesWholePathsIgnoringCaseBlanksAndDoubledSeparators) {
  const std::string photo = "/photos/Trip/IMG_1.jpg";
  struct Case {
    std::string entry;
    // The false rows rule out looser matching: the same name in another folder, a bare file name,
    // and a longer path that merely begins with the photo's.
    bool matches;
  };
  for (const Case& c :
       {Case{"/photos/Trip/IMG_1.jpg", true}, Case{"/PHOTOS/trip/img_1.JPG", true},
        Case{"  /photos/Trip/IMG_1.jpg\t\n", true}, Case{"//photos//Trip///IMG_1.jpg", true},
        Case{"/photos/Other/IMG_1.jpg", false}, Case{"IMG_1.jpg", false},
        Case{"/photos/Trip/IMG_1.jpg.bak", false}}) {
    // The entry stands second, behind one that does not match, so the search has to go on past the
    // first line of the list.
    EXPECT_EQ(IsInRotationList({"/somewhere/else.jpg", c.entry}, photo), c.matches) << c.entry;
  }
  EXPECT_FALSE(IsInRotationList({}, photo));
  // The photo's own path is normalised as well as the list's entries: here it is the one with the
  // blanks and the doubled separator.
  EXPECT_TRUE(IsInRotationList({"/photos/trip/img_1.jpg"}, " /photos//Trip/IMG_1.jpg "));
}

// --- Making copies

using testing::CornerColour;
using testing::CornerPhoto;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;

// Turns encoded bytes into the string form that WriteFile takes; zero bytes survive because the
// length comes from the iterators.
std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A temporary gallery folder with the two copy folders already in it, plus the paths that the
// tests look at. Tests that need further copy folders create them themselves.
class Gallery {
 public:
  Gallery() {
    mkdir((dir_ / "medium").c_str(), 0755);
    mkdir((dir_ / "small").c_str(), 0755);
  }
  std::string photo(std::string_view name) const { return dir_ / name; }
  // The slash operator binds before the plus, so the folder path is joined first and the name is
  // then appended after its trailing slash.
  std::string medium(std::string_view name) const { return dir_ / "medium/" + std::string(name); }
  std::string small(std::string_view name) const { return dir_ / "small/" + std::string(name); }
  const std::string& path() const { return dir_.path(); }

  // With no settings given the defaults apply, and several tests below count on those being 500
  // for the medium and 100 for the small copy. A default stop token has no source behind it, so
  // such a run cannot be cancelled.
  RenditionOutcome Make(const std::string& name, const RenditionSettings& settings = {},
                        const RotationLists& rotations = {}, std::stop_token stop = {}) const {
    return MakeRenditions(dir_.path(), name, settings, rotations, stop);
  }

 private:
  TempDir dir_;
};

// Records a failure when the copy cannot be read, then returns a blank Image so that the caller
// can go on without dereferencing a failed result.
imaging::Image LoadCopy(const std::string& path) {
  auto image = imaging::LoadImage(path);
  EXPECT_TRUE(image.ok()) << path;
  return image ? *image : imaging::Image{};
}

TEST(MakeRenditions, MakesBothCopiesAtTheirSizes) {
  Gallery gallery;
  WritePhoto(gallery.photo("a.jpg"), 300, 200);
  const RenditionOutcome outcome = gallery.Make("a.jpg", {.mediumWidth = 500, .smallWidth = 100});
  EXPECT_TRUE(outcome.processed);
  EXPECT_TRUE(outcome.problems.empty());
  EXPECT_FALSE(outcome.copyMissing);
  const imaging::Image medium = LoadCopy(gallery.medium("a.jpg"));
  EXPECT_EQ(medium.width, 500);  // enlarged
  // 200 / 300 * 500 is 333.33, and the fraction is dropped.
  EXPECT_EQ(medium.height, 333);
  const imaging::Image small = LoadCopy(gallery.small("a.jpg"));
  EXPECT_EQ(small.width, 100);  // from the medium copy: 500 x 333 -> 100 x 66
  EXPECT_EQ(small.height, 66);
  // The arguments pick the column and then the row, 0 for left or top and 1 for right or bottom.
  // The uncut picture is red and green above, blue and white below.
  EXPECT_EQ(CornerColour(medium, 0, 0), kRed);
  EXPECT_EQ(CornerColour(small, 1, 1), kWhite);
  // A web server usually runs as another user: the copies must be readable by everyone.
  for (const std::string& path : {gallery.medium("a.jpg"), gallery.small("a.jpg")}) {
    struct stat st;
    // Stops the test on failure, since st would hold nothing to check.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The read bits for group and others; both must be set, so the mask is compared as a whole and
    // not just tested for non-zero.
    EXPECT_EQ(st.st_mode & 0044, 0044) << path;
  }
}

// One combination of the two rotation lists and the picture it should give. Two neighbouring
// corners of four different colours are enough to tell a turn from its opposite, from a half turn
// and from a mirror image.
struct TurnCase {
  std::string_view name;
  bool left;
  bool right;
  // Colours expected at the top-left and top-right corners of both copies.
  const std::uint8_t* topLeft;
  const std::uint8_t* topRight;
  // True when a single quarter turn has swapped the sides, so that the height is the longer one.
  bool portrait;
};

class Turns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Turns, BothCopiesShowTheTurn) {
  const TurnCase& c = GetParam();
  Gallery gallery;
  WritePhoto(gallery.photo("p.jpg"), 600, 400);
  RotationLists rotations;
  // The lists hold the path as it was dropped, which need not be spelled like ours.
  if (c.left) rotations.left.push_back(" " + gallery.path() + "//P.JPG");
  if (c.right) rotations.right.push_back(gallery.photo("p.jpg"));
  // Without a turn 600 x 400 gives 300 x 200 and then 60 x 40; with a quarter turn the copies are
  // 200 x 300 and 40 x 60. The small copy must show one turn, not a second one on top of the
  // medium's.
  const RenditionOutcome outcome =
      gallery.Make("p.jpg", {.mediumWidth = 300, .smallWidth = 60}, rotations);
  EXPECT_TRUE(outcome.problems.empty());
  for (const std::string& path : {gallery.medium("p.jpg"), gallery.small("p.jpg")}) {
    const imaging::Image copy = LoadCopy(path);
    const bool isMedium = path == gallery.medium("p.jpg");
    const int longer = isMedium ? 300 : 60;
    const int shorter = isMedium ? 200 : 40;
    EXPECT_EQ(copy.width, c.portrait ? shorter : longer) << path;
    EXPECT_EQ(copy.height, c.portrait ? longer : shorter) << path;
    EXPECT_EQ(CornerColour(copy, 0, 0), c.topLeft) << path;
    EXPECT_EQ(CornerColour(copy, 1, 0), c.topRight) << path;
  }
}

// A left turn brings the right edge to the top, so green and white lead; a right turn brings the
// left edge up, so blue and red do. A photo in both lists comes out as it was.
INSTANTIATE_TEST_SUITE_P(Renditions, Turns,
                         ::testing::Values(TurnCase{"none", false, false, kRed, kGreen, false},
                                           TurnCase{"left", true, false, kGreen, kWhite, true},
                                           TurnCase{"right", false, true, kBlue, kRed, true},
                                           TurnCase{"both_cancel_out", true, true, kRed, kGreen,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes `bytes` to `path` and dates the file an hour back, so a rewrite would show.
void PlantOldFile(const std::string& path, std::string_view bytes) {
  WriteFile(path, bytes);
  // Must follow the write, which sets the time anew.
  const auto old = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old);
}

TEST(MakeRenditions, LeavesExistingCopiesAlone) {
  Gallery gallery;
  WritePhoto(gallery.photo("a.jpg"), 90, 60);
  // Neither file is a picture, so the test also shows that a copy counts as present by its
  // existence and is not opened to judge it.
  PlantOldFile(gallery.medium("a.jpg"), "not really a jpeg");
  PlantOldFile(gallery.small("a.jpg"), "nor this");
  // Read back from the disk instead of computed, so rounding by the file system cannot upset the
  // comparison below.
  const auto mediumTime = std::filesystem::last_write_time(gallery.medium("a.jpg"));
  const auto smallTime = std::filesystem::last_write_time(gallery.small("a.jpg"));

  const RenditionOutcome outcome = gallery.Make("a.jpg");
  // Nothing had to be made, which is what sets this outcome apart from a run that makes even one
  // copy.
  EXPECT_FALSE(outcome.processed);
  EXPECT_TRUE(outcome.problems.empty());
  EXPECT_EQ(ReadFile(gallery.medium("a.jpg")), "not really a jpeg");
  EXPECT_EQ(ReadFile(gallery.small("a.jpg")), "nor this");
  EXPECT_EQ(std::filesystem::last_write_time(gallery.medium("a.jpg")), mediumTime);
  EXPECT_EQ(std::filesystem::last_write_time(gallery.small("a.jpg")), smallTime);
}

TEST(MakeRenditions, MissingSmallCopyIsMadeFromTheMediumPictureInMemory) {
  Gallery gallery;
  WritePhoto(gallery.photo("a.jpg"), 600, 400);
  // This text cannot be decoded, so the small copy can only come from the photo itself, by way of
  // a medium picture that is not saved.
  PlantOldFile(gallery.medium("a.jpg"), "kept");
  const auto mediumTime = std::filesystem::last_write_time(gallery.medium("a.jpg"));
  RotationLists rotations;
  rotations.left.push_back(gallery.photo("a.jpg"));

  const RenditionOutcome outcome =
      gallery.Make("a.jpg", {.mediumWidth = 300, .smallWidth = 60}, rotations);
  EXPECT_TRUE(outcome.processed);
  EXPECT_TRUE(outcome.problems.empty());
  EXPECT_EQ(ReadFile(gallery.medium("a.jpg")), "kept");
  EXPECT_EQ(std::filesystem::last_write_time(gallery.medium("a.jpg")), mediumTime);
  // Sized and turned as it would be from the medium copy made now.
  const imaging::Image small = LoadCopy(gallery.small("a.jpg"));
  // 600 x 400 is scaled to 300 x 200, turned left to 200 x 300, then scaled so that the longer
  // side is 60: 40 x 60.
  EXPECT_EQ(small.width, 40);
  EXPECT_EQ(small.height, 60);
  EXPECT_EQ(CornerColour(small, 0, 0), kGreen);
}

TEST(MakeRenditions, MissingMediumCopyIsMadeAndSmallLeftAlone) {
  Gallery gallery;
  WritePhoto(gallery.photo("a.jpg"), 90, 60);
  PlantOldFile(gallery.small("a.jpg"), "kept");
  const RenditionOutcome outcome = gallery.Make("a.jpg");
  EXPECT_TRUE(outcome.processed);
  // The default medium size; the 90 x 60 photo is enlarged to reach it.
  EXPECT_EQ(LoadCopy(gallery.medium("a.jpg")).width, 500);
  EXPECT_EQ(ReadFile(gallery.small("a.jpg")), "kept");
}

TEST(MakeRenditions, CopiesKeepThePhotosNameAndHoldJpeg) {
  // The format comes from the content: a JPEG named .png still gets its copies, named .png.
  Gallery gallery;
  WritePhoto(gallery.photo("holiday.png"), 90, 60);
  const RenditionOutcome outcome = gallery.Make("holiday.png");
  EXPECT_TRUE(outcome.problems.empty());
  for (const std::string& path : {gallery.medium("holiday.png"), gallery.small("holiday.png")}) {
    // The bytes that open a JPEG stream, checked because the name says PNG and proves nothing.
    EXPECT_EQ(ReadFile(path).substr(0, 3), "\xFF\xD8\xFF") << path;
  }
}

TEST(MakeRenditions, QualityAboveOneHundredEncodesAsOneHundred) {
  Gallery gallery;
  const std::string photo = AsText(CornerPhoto(120, 80));
  // Each step gets a photo name of its own. The calls share one gallery, and a copy that already
  // exists is left alone, so a reused name would hand back the earlier step's bytes.
  auto copyAt = [&](int qualityStep) {
    // Built by appending: GCC 12 at -O3 gives a false -Wrestrict on "q" + std::string.
    std::string name = std::to_string(qualityStep);
    name.insert(0, 1, 'q');
    name += ".jpg";
    WriteFile(gallery.photo(name), photo);
    EXPECT_TRUE(gallery.Make(name, {.qualityStep = qualityStep}).problems.empty());
    return ReadFile(gallery.medium(name));
  };
  const std::string at100 = copyAt(10);
  // Ten times the step is the quality, and 105 is capped at 100. Comparing whole files works
  // because the photo's bytes are the same for each call.
  EXPECT_EQ(copyAt(15), at100);  // 105
  // Guards the check above: if the setting were ignored, the copies would be equal here too.
  EXPECT_NE(copyAt(5), at100);   // 95
}

TEST(MakeRenditions, PhotosThatCannotBeReadGetNoCopy) {
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  for (const Case& c :
       {Case{"cut.jpg", ReadFile(TestData("broken/jpeg/testorig-header-only.jpg"))},
        Case{"notes.jpg", "just some text, not a photo\n"}, Case{"empty.jpg", ""}}) {
    // A fresh gallery for each case, so no copy or photo is left over from the one before.
    Gallery gallery;
    const std::string name(c.name);
    WriteFile(gallery.photo(name), c.bytes);
    const RenditionOutcome outcome = gallery.Make(name);
    // Processed means that work was attempted, not that it succeeded; copyMissing tells that a
    // copy is lacking.
    EXPECT_TRUE(outcome.processed) << name;
    EXPECT_TRUE(outcome.copyMissing) << name;
    // One problem for the photo, not one for each copy, and its path is the photo's. It must hold
    // before the first element is read below.
    ASSERT_EQ(outcome.problems.size(), 1u) << name;
    EXPECT_EQ(outcome.problems[0].path, gallery.photo(name));
    EXPECT_FALSE(outcome.problems[0].cause.empty());
    if (name == "cut.jpg") {
      EXPECT_EQ(outcome.problems[0].cause, "the file ends early (truncated JPEG)");
    }
    EXPECT_FALSE(PathExists(gallery.medium(name))) << name;
    EXPECT_FALSE(PathExists(gallery.small(name))) << name;
  }
}

TEST(MakeRenditions, ACopyThatCannotBeWrittenIsAProblemAndTheOtherIsStillMade) {
  Gallery gallery;
  WritePhoto(gallery.photo("a.jpg"), 90, 60);
  // A file where the medium folder should be: no rights let anyone write into that, not even
  // a test run as root, which a read-only folder would not stop.
  rmdir((gallery.path() + "/medium").c_str());
  // The rmdir above works only while the folder is empty, so this swap has to come before any copy
  // is made.
  WriteFile(gallery.path() + "/medium", "in the way");
  const RenditionOutcome outcome = gallery.Make("a.jpg");
  EXPECT_TRUE(outcome.processed);
  EXPECT_TRUE(outcome.copyMissing);
  ASSERT_EQ(outcome.problems.size(), 1u);
  // Here the path is that of the copy, unlike a photo that cannot be read, where it is the
  // photo's.
  EXPECT_EQ(outcome.problems[0].path, gallery.medium("a.jpg"));
  EXPECT_EQ(outcome.problems[0].what, "the medium copy: cannot write");
  EXPECT_FALSE(PathExists(gallery.medium("a.jpg")));
  // The small copy is scaled from the medium picture in memory, so it does not need the medium
  // file on disk.
  EXPECT_EQ(LoadCopy(gallery.small("a.jpg")).width, 100);
}

// A strip far longer than the copies are gets every copy, a pixel across, in every format and
// at every density.
TEST(MakeRenditions, AStripGetsCopiesAPixelAcross) {
  Gallery gallery;
  const RenditionSettings settings{
      .mediumWidth = 1500,
      .smallWidth = 100,
      .densities = {1, 2},
      .formats = {CopyFormat::kJpeg, CopyFormat::kWebp, CopyFormat::kAvif}};
  for (const CopyKind& kind : CopyKindsFor(settings)) {
    // The result is ignored, so a folder that Gallery has already made does no harm.
    mkdir((gallery.path() + "/" + std::string(CopyFolder(kind))).c_str(), 0755);
  }
  for (const bool wide : {true, false}) {
    const std::string name = wide ? "wide.jpg" : "tall.jpg";
    WritePhoto(gallery.photo(name), wide ? 8000 : 1, wide ? 1 : 8000);
    const RenditionOutcome outcome = gallery.Make(name, settings);
    // front() is evaluated only when the expectation fails, which means that the list has an
    // element.
    EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.front().Message();
    for (const CopyKind& kind : CopyKindsFor(settings)) {
      // Density multiplies the target: a medium copy at density 2 is 3000 long, a small one 200.
      const int longer = (kind.small ? 100 : 1500) * kind.density;
      const imaging::Image copy = LoadCopy(CopyPath(gallery.path(), kind, name));
      // The short side would be 1 / 8000 * 3000 = 0.375, which drops to 0 without the one-pixel
      // minimum.
      EXPECT_EQ(copy.width, wide ? longer : 1) << CopyName(kind, name);
      EXPECT_EQ(copy.height, wide ? 1 : longer) << CopyName(kind, name);
    }
  }
}

TEST(MakeRenditions, AStoppedRunMakesNoCopy) {
  Gallery gallery;
  WritePhoto(gallery.photo("a.jpg"), 90, 60);
  std::stop_source stop;
  // Requested before the run begins, so the outcome does not depend on timing.
  stop.request_stop();
  const RenditionOutcome outcome = gallery.Make("a.jpg", {}, {}, stop.get_token());
  EXPECT_TRUE(outcome.processed);
  EXPECT_FALSE(outcome.copyMissing);  // not for a reason of the photo's
  // Cancelling is reported once for the photo, not once for each copy.
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_EQ(outcome.problems[0].kind, ErrorKind::kCancelled);
  EXPECT_FALSE(PathExists(gallery.medium("a.jpg")));
  EXPECT_FALSE(PathExists(gallery.small("a.jpg")));
}

TEST(MakeRenditions, AKilledRunLeavesNeitherPartialCopyNorTemporaryFile) {
  // A run killed while writing leaves only its temporary file, never a partial copy under the
  // photo's name; the next run clears the temporary file and makes the copy whole.
  Gallery gallery;
  WritePhoto(gallery.photo("a.jpg"), 90, 60);
  // Stands in for what a killed run leaves behind; no process is really killed here.
  const std::string stale = gallery.path() + "/medium/.lumetry-1234-Ab12Cd";
  WriteFile(stale, "\xFF\xD8\xFF half a jpeg");

  // Clearing is a step of its own, called before the copies are made.
  RemoveTemporaries(gallery.path() + "/medium");
  EXPECT_FALSE(PathExists(stale));
  EXPECT_TRUE(gallery.Make("a.jpg").problems.empty());
  // Catches the planted file and also any temporary file that the new run failed to rename or
  // remove. An empty folder would pass this loop, so the copy itself is loaded afterwards.
  for (const auto& entry : std::filesystem::directory_iterator(gallery.path() + "/medium")) {
    EXPECT_EQ(entry.path().filename(), "a.jpg");
  }
  EXPECT_EQ(LoadCopy(gallery.medium("a.jpg")).width, 500);
}

}  // namespace
}  // namespace lumetry
