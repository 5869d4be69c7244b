#include "gallery/run/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "imaging/image.h"
#include "page/page_writer.h"
#include "support/gallery_files.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteFile;

// Keeps what a run reports. The mutex guards the two lists, since workers may report progress from
// several threads; the tests read the lists without it, but only after ProcessGallery has
// returned.
class RecordingObserver : public RunObserver {
 public:
  void Started(int total) override { total_ = total; }
  void Progress(int done, int total, std::string_view name) override {
    std::lock_guard lock(mutex_);
    dones.push_back(done);
    EXPECT_EQ(total, total_);
    // Stored as a string of its own, because the view need not stay valid after the call.
    names.emplace_back(name);
  }
  std::vector<int> dones;
  std::vector<std::string> names;

 private:
  std::mutex mutex_;
  // No run has this total, so a Progress call that came before Started would fail the check in
  // Progress.
  int total_ = -1;
};

// Everything but the folder and the switch for resizing keeps its start value, including a file
// filter that takes .jpg in either case and passes over notes.txt.
RunRequest PageOnly(const std::string& directory) {
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = directory;
  request.settings.resizePhotos = 0;
  return request;
}

// Compared byte for byte, so the CRLF line ends and the doubled blank lines are part of what is
// checked. It follows the count of files processed directly, with no line end between them other
// than its own.
constexpr std::string_view kAdvice =
    "\r\n\r\nIf you changed photo parameters (size, quality or rotation) and want to "
    "reprocess...\r\n"
    "   Manually (carefully!) delete:\r\n"
    "     ./medium/\r\n"
    "     ./small/\r\n"
    "This program will not over-write photos, so you will need to manually (carefully!) delete "
    "the generated \"medium\" and \"small\" photo directories if you would like to try different "
    "size, quality or rotation settings.\r\n";

TEST(Run, PageOnlyRunWritesThePageAndReportsNothingProcessed) {
  TempDir dir;
  for (auto name : {"b.jpg", "a.jpg", "c.JPG", "notes.txt"}) WriteFile(dir / name, "x");
  RunRequest request = PageOnly(dir.path() + "//");
  request.settings.templateName = "Simple";
  request.settings.title = "Trip";
  RecordingObserver observer;
  const RunResult result = ProcessGallery(request, observer, {});

  ASSERT_EQ(result.end, RunEnd::kPageWritten);
  EXPECT_EQ(result.names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.JPG"}));
  EXPECT_EQ(result.pagePath, dir.path() + "/index.html");
  EXPECT_TRUE(SameBytes(
      "Available files to process: 3\r\nFiles processed: 0" + std::string(kAdvice) + "\r\n\r\n",
      result.report));
  EXPECT_TRUE(SameBytes(page::WriteSimplePage({"Trip", "", 5, 100}, result.names),
                        ReadFile(dir / "index.html")));
  EXPECT_EQ(observer.dones, (std::vector<int>{1, 2, 3}));
  // No copy went into the copy folders: the run took them away again.
  EXPECT_FALSE(std::filesystem::exists(dir / "medium"));
  EXPECT_FALSE(std::filesystem::exists(dir / "small"));
}

// One request is put right step by step, so each call gets past the check that ended the one
// before: blank folder, blank filter, no match, then a folder that is missing.
TEST(Run, InputErrorsEndTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  RecordingObserver observer;

  RunRequest request = PageOnly("   ");
  RunResult result = ProcessGallery(request, observer, {});
  EXPECT_EQ(result.end, RunEnd::kBlankDirectory);
  EXPECT_EQ(result.error->Message(), "Input-path (Directory) not set.");

  request = PageOnly(dir.path());
  request.settings.fileFilter = "  ";
  result = ProcessGallery(request, observer, {});
  EXPECT_EQ(result.end, RunEnd::kBlankFilter);
  EXPECT_EQ(result.error->Message(), "File-mask not set.  *.* or *.jpg, etc may be used.");

  request.settings.fileFilter = "*.jpg";
  result = ProcessGallery(request, observer, {});
  // The folder is still empty here, so a good filter has nothing to match. That has an end of its
  // own, apart from a scan that fails.
  EXPECT_EQ(result.end, RunEnd::kNothingMatched);
  EXPECT_EQ(result.report, "");

  request.settings.sourceDirectory = dir / "missing";
  result = ProcessGallery(request, observer, {});
  EXPECT_EQ(result.end, RunEnd::kScanFailed);
  EXPECT_EQ(result.error->path, dir / "missing");

  // Checked once at the end, which covers all four runs, as nothing in between removes a file.
  EXPECT_FALSE(std::filesystem::exists(dir / "index.html"));
  EXPECT_FALSE(std::filesystem::exists(dir / "medium"));
  EXPECT_TRUE(observer.dones.empty());
}

TEST(Run, StoppedRunKeepsTheOldPage) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "x");
  WriteFile(dir / "index.html", "old page");
  std::stop_source stop;
  stop.request_stop();
  RecordingObserver observer;
  // The first token is the Cancel and the second the abort. The empty second one can never ask for
  // a stop.
  const RunResult result = ProcessGallery(PageOnly(dir.path()), observer, {stop.get_token(), {}});
  EXPECT_EQ(result.end, RunEnd::kCancelled);
  EXPECT_EQ(ReadFile(dir / "index.html"), "old page");
  // A stopped run still gives its counts and the advice, and adds a line saying that the page was
  // not written.
  EXPECT_TRUE(SameBytes("Available files to process: 1\r\nFiles processed: 0" +
                            std::string(kAdvice) + "\r\n\r\nNew HTML file not written.\r\n\r\n",
                        result.report));
}

// A run over real photos and one file that is no photo, with `jobs` workers.
RunResult RunOverPhotos(const TempDir& dir, int jobs, RunStops stops = {}) {
  testing::FillGallery(dir.path(), {{"my flower.jpg", "FreshFlower.jpg"},
                                    {"wine.jpg", "Wine_by_Jakkub_Mede.jpg"},
                                    {"caf\xC3\xA9.jpg", "testorig.jpg"},
                                    {"storm.JPG", "Storm_exif8.jpg"}});
  WriteFile(dir / "notes.jpg", "these are notes, not a photo\n");
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  request.settings.fileFilter = "*.*";
  request.settings.title = "Same";
  request.jobs = jobs;
  RunObserver quiet;
  return ProcessGallery(request, quiet, stops);
}

// The photos left without a copy: not a damaged photo whose copies were made, though it is
// among the failures.
TEST(Run, NamesThePhotosLeftWithoutACopy) {
  TempDir dir;
  fs::copy_file(testing::TestData("broken/jpeg/testorig-truncated.jpg"), dir / "damaged.jpg");
  WriteFile(dir / "notes.jpg", "these are notes, not a photo\n");
  fs::copy_file(testing::TestPhoto("testorig.jpg"), dir / "good.jpg");
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  request.jobs = 1;
  RunObserver quiet;
  const RunResult result = ProcessGallery(request, quiet, {});
  ASSERT_EQ(result.end, RunEnd::kPageWritten) << result.report;
  EXPECT_EQ(result.uncopied, (std::vector<std::string>{"notes.jpg"})) << result.report;
  EXPECT_EQ(result.failures.size(), 2u) << result.report;
}

TEST(Run, OneWorkerAndManyGiveTheSameReportPageAndCopies) {
  TempDir one, many;
  const RunResult first = RunOverPhotos(one, 1);
  const RunResult second = RunOverPhotos(many, 4);
  ASSERT_EQ(first.end, RunEnd::kPageWritten);
  EXPECT_TRUE(SameBytes(first.report, second.report));
  EXPECT_TRUE(SameBytes(ReadFile(one / "index.html"), ReadFile(many / "index.html")));
  for (const char* sub : {"medium", "small"}) {
    for (const auto& entry : fs::directory_iterator(one / sub)) {
      const std::string copy = std::string(sub) + "/" + testing::Utf8Path(entry.path().filename());
      EXPECT_EQ(testing::SizeOf(many / copy), testing::SizeOf(one / copy)) << copy;
    }
  }
}

// An abort stops the photos in hand as well as those not started: no page, no half-written
// file, and photos it stopped are not reported as faulty.
TEST(Run, AbortWritesNoPageAndLeavesNothingHalfWritten) {
  for (const bool early : {true, false}) {
    TempDir dir;
    std::stop_source cancel, abort;
    std::jthread aborter;
    if (early) {
      abort.request_stop();
    } else {
      aborter = std::jthread([&](std::stop_token over) {
        while (!over.stop_requested() && !fs::exists(dir / "medium")) std::this_thread::yield();
        abort.request_stop();
      });
    }
    const RunResult result = RunOverPhotos(dir, 2, {cancel.get_token(), abort.get_token()});
    EXPECT_EQ(result.end, RunEnd::kCancelled) << early;
    EXPECT_FALSE(fs::exists(dir / "index.html")) << early;
    for (const Error& failure : result.failures) {
      EXPECT_NE(failure.kind, ErrorKind::kCancelled) << failure.Message();
    }
    EXPECT_EQ(result.uncopied, std::vector<std::string>{}) << early;
    EXPECT_EQ(testing::Temporaries(dir.path()), std::vector<std::string>{}) << early;
    // An abort before the first photo may come before the copy folders are made.
    for (const char* sub : {"medium", "small"}) {
      std::error_code none;
      for (const auto& entry : fs::directory_iterator(testing::NativePath(dir / sub), none)) {
        EXPECT_TRUE(imaging::LoadImage(testing::Utf8Path(entry.path())).ok()) << entry.path();
      }
    }
  }
}

// A Cancel lets the photos in hand finish, but not for long: a photo whose decode takes seconds
// is stopped soon after, gets no copy, and the run ends with no page and nothing half-written.
TEST(Run, CancelDoesNotWaitForASlowDecode) {
  TempDir dir;
  const auto slow = testing::SlowProgressiveJpeg();
  WriteFile(dir / "slow.jpg", std::string(slow.begin(), slow.end()));
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  request.jobs = 1;
  std::stop_source cancel;
  // The copy folders are made just before the photo is taken in hand.
  std::jthread canceller([&](std::stop_token over) {
    while (!over.stop_requested() && !fs::exists(dir / "small")) std::this_thread::yield();
    cancel.request_stop();
  });
  RunObserver quiet;
  const RunResult result = ProcessGallery(request, quiet, {cancel.get_token(), {}});
  EXPECT_EQ(result.end, RunEnd::kCancelled);
  EXPECT_FALSE(fs::exists(dir / "index.html"));
  // The copy folders it made for the photo went with it.
  EXPECT_FALSE(fs::exists(dir / "medium"));
  EXPECT_FALSE(fs::exists(dir / "small"));
}

TEST(Run, PagePathCollapsesSeparators) {
  RecordingObserver observer;
  const RunResult result = ProcessGallery(PageOnly("/photos//2024///"), observer, {});
  // Only the path is checked, not how the run ended, so the folder need not exist.
  EXPECT_EQ(result.pagePath, "/photos/2024/index.html");
}

// The heaviest photos go to the workers first, so that no long photo is left to run alone at the
// end; the report and the page keep list order whatever the order of work.
TEST(Run, HandsOutTheHeaviestPhotosFirst) {
  TempDir dir;
  const std::vector<std::pair<const char*, int>> photos = {
      {"a.jpg", 300}, {"b.jpg", 1200}, {"c.jpg", 600}, {"d.jpg", 1200}};
  for (const auto& [name, width] : photos) testing::WritePhoto(dir / name, width, width * 3 / 4);
  fs::create_directories(dir / "medium");
  fs::create_directories(dir / "small");
  fs::copy_file(dir / "b.jpg", dir / "medium/b.jpg");  // b only lacks its small copy
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  request.jobs = 1;
  RecordingObserver observer;
  const RunResult result = ProcessGallery(request, observer);
  ASSERT_EQ(result.end, RunEnd::kPageWritten);
  EXPECT_EQ(observer.names, (std::vector<std::string>{"b.jpg", "d.jpg", "c.jpg", "a.jpg"}));
  EXPECT_EQ(result.names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));

  // Photos with nothing to make come first: they take no time.
  fs::remove(dir / "small/c.jpg");
  RecordingObserver second;
  ProcessGallery(request, second);
  EXPECT_EQ(second.names, (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg", "c.jpg"}));
}

}  // namespace
}  // namespace lumetry
