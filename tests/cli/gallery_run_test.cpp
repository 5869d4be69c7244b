// Whole galleries made through lumetry-cli from real photos: a first run, a second run over the
// same folder, Ctrl+C in the middle, and turns asked for on the command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gallery/run/run.h"
#include "imaging/image.h"
#include "support/gallery_files.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CopySnapshot;
using testing::FillGallery;
using testing::ReadFile;
using testing::RunCli;
using testing::SizeOf;
using testing::TempDir;
using testing::TestPhoto;
using testing::WriteFile;

// Real photos under awkward names, and one file that is no picture at all.
void FillFolder(const TempDir& dir) {
  FillGallery(dir.path(), {{"my flower.jpg", "FreshFlower.jpg"},
                           {"wine \"red\" #1.jpg", "Wine_by_Jakkub_Mede.jpg"},
                           {"caf\xC3\xA9.jpg", "testorig.jpg"},
                           {"storm.JPG", "Storm_exif8.jpg"}});
  WriteFile(dir / "notes.jpg", "these are notes, not a photo\n");
}

TEST(GalleryRun, FirstRunThenSecondRunLeavesCopiesAlone) {
  TempDir dir;
  FillFolder(dir);

  CliRun run = RunCli({"--quiet", "--title", "Trip", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Available files to process: 5\nFiles processed: 5\n\n", 0), 0u)
      << run.out;
  EXPECT_NE(
      run.out.find("   notes.jpg: Decode: Unknown or wrong format (starts with 74 68 65 73)\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.err,
            "lumetry-cli: notes.jpg: Decode: Unknown or wrong format (starts with 74 68 65 73)\n");
  EXPECT_TRUE(run.out.ends_with(dir / "index.html\n"));

  // Landscape, portrait, tiny (enlarged) and stored-sideways photos, each by the size rule.
  EXPECT_EQ(SizeOf(dir / "medium/my flower.jpg"), std::pair(500, 375));
  EXPECT_EQ(SizeOf(dir / "small/my flower.jpg"), std::pair(100, 75));
  EXPECT_EQ(SizeOf(dir / "medium/wine \"red\" #1.jpg"), std::pair(333, 500));
  EXPECT_EQ(SizeOf(dir / "small/wine \"red\" #1.jpg"), std::pair(66, 100));
  EXPECT_EQ(SizeOf(dir / "medium/caf\xC3\xA9.jpg"), std::pair(500, 328));
  EXPECT_EQ(SizeOf(dir / "medium/storm.JPG"), std::pair(500, 333));
  EXPECT_FALSE(fs::exists(dir / "medium/notes.jpg"));
  const std::string firstPage = ReadFile(dir / "index.html");
  EXPECT_NE(firstPage.find("medium/wine %22red%22 %231.jpg"), std::string::npos);

  const auto copies = CopySnapshot(dir.path());
  run = RunCli({"--quiet", "--title", "Trip again", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Available files to process: 5\nFiles processed: 1\n\n"
                          "If you changed photo parameters",
                          0),
            0u)
      << run.out;
  const auto after = CopySnapshot(dir.path());
  ASSERT_EQ(after.size(), copies.size());
  for (const auto& [name, copy] : copies) {
    EXPECT_EQ(after.at(name).bytes, copy.bytes) << name;
    EXPECT_EQ(after.at(name).modifiedNs, copy.modifiedNs) << name;
  }
  EXPECT_NE(ReadFile(dir / "index.html"), firstPage);  // rewritten with the new title
  EXPECT_NE(ReadFile(dir / "index.html").find("Trip again"), std::string::npos);
}

// Copies of the largest test photo, for runs that must still be busy when Ctrl+C comes.
void FillWithLargePhotos(const TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    fs::copy_file(TestPhoto("Kleiber_by_Lukas_Baubkus.jpg"),
                  dir / ("photo" + std::to_string(i) + ".jpg"));
  }
}

// Waits (up to a minute) until the run has got as far as creating `path`.
void WaitUntilExists(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(GalleryRun, CtrlCStopsBeforeTheNextPhotoAndWritesNoPage) {
  TempDir dir;
  FillWithLargePhotos(dir, 10);
  const int pid = testing::StartCli({"--jobs", "1", dir.path()});
  WaitUntilExists(dir / "small/photo0.jpg");  // the first copy is in place: press Ctrl+C
  kill(pid, SIGINT);
  const int status = testing::WaitFor(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(fs::exists(dir / "index.html"));
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(dir / "medium")) {
    EXPECT_TRUE(imaging::LoadImage(entry.path())) << entry.path();
    ++copies;
  }
  // The photo in hand when Ctrl+C came was finished; no further photo was started.
  EXPECT_GE(copies, 1);
  EXPECT_LE(copies, 3);
}

TEST(GalleryRun, SecondCtrlCEndsAtOnce) {
  TempDir dir;
  // Photos that take seconds each to decode, so that one is surely in hand when Ctrl+C comes:
  // a Ctrl+C before the first photo is handed out ends the run before a second can follow.
  const auto slow = testing::SlowProgressiveJpeg();
  for (int i = 0; i < 4; ++i) {
    WriteFile(dir / ("photo" + std::to_string(i) + ".jpg"), std::string(slow.begin(), slow.end()));
  }
  const int pid = testing::StartCli({"--jobs", "1", dir.path()});
  WaitUntilExists(dir / "medium");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first photo is taken
  // Two Ctrl+C that reach the program before it took the first are one signal to it, as to
  // any program: the second is pressed again until one comes after the first was taken, well
  // within the half second a Cancel gives the photo in hand.
  kill(pid, SIGINT);
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    kill(pid, SIGINT);  // a program that has ended but was not waited for takes it harmlessly
  }
  const int status = testing::WaitFor(pid);
  // The second Ctrl+C ends the program by the signal, as it ends any program, whether or not
  // a photo was in hand; what the run had in hand is stopped and cleaned up first.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(fs::exists(dir / "index.html"));
  EXPECT_EQ(testing::Temporaries(dir.path()), std::vector<std::string>{});
}

TEST(GalleryRun, RotateOptionsTurnTheNamedPhotos) {
  TempDir dir;
  const auto photo = testing::CornerPhoto(600, 400);
  for (const char* name : {"left.jpg", "right.jpg", "both.jpg"}) {
    WriteFile(dir / name, std::string(photo.begin(), photo.end()));
  }
  const CliRun run =
      RunCli({"--quiet", "--rotate-left", "left.jpg", "--rotate-right", dir / "RIGHT.JPG",
              "--rotate-left", "both.jpg", "--rotate-right", "both.jpg", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The photo's top-right corner (green) comes to the top-left by a left turn, its bottom-left
  // (blue) by a right one; sizes alone would not tell the two turns apart.
  struct Expected {
    const char* copy;
    std::pair<int, int> size;
    const std::uint8_t* topLeft;
  };
  for (const Expected& e : {Expected{"medium/left.jpg", {333, 500}, testing::kGreen},
                            Expected{"medium/right.jpg", {333, 500}, testing::kBlue},
                            Expected{"small/right.jpg", {66, 100}, testing::kBlue},
                            Expected{"medium/both.jpg", {500, 333}, testing::kRed}}) {
    const auto copy = imaging::LoadImage(dir / e.copy);
    ASSERT_TRUE(copy.ok()) << e.copy;
    EXPECT_EQ(std::pair(copy->width, copy->height), e.size) << e.copy;
    EXPECT_EQ(testing::CornerColour(*copy, 0, 0), e.topLeft) << e.copy;
  }
}

}  // namespace
}  // namespace lumetry
