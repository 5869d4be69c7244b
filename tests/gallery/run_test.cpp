#include "gallery/run.h"

#include <gtest/gtest.h>

#include <mutex>

#include "page/page_writer.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::ReadFile;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteFile;

class RecordingObserver : public RunObserver {
 public:
  void Started(int total) override { total_ = total; }
  void Progress(int done, int total, std::string_view name) override {
    std::lock_guard lock(mutex_);
    dones.push_back(done);
    EXPECT_EQ(total, total_);
    names.emplace_back(name);
  }
  std::vector<int> dones;
  std::vector<std::string> names;

 private:
  std::mutex mutex_;
  int total_ = -1;
};

RunRequest PageOnly(const std::string& directory) {
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = directory;
  request.settings.resizePhotos = 0;
  return request;
}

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
  EXPECT_TRUE(SameBytes("Available files to process: 3\r\nFiles processed: 0" +
                            std::string(kAdvice) + "\r\n\r\n",
                        result.report));
  EXPECT_TRUE(SameBytes(page::WriteSimplePage({"Trip", "", 5, 100}, result.names),
                        ReadFile(dir / "index.html")));
  EXPECT_EQ(observer.dones, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "medium"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "small"));
}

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
  EXPECT_EQ(result.end, RunEnd::kNothingMatched);
  EXPECT_EQ(result.report, "");

  request.settings.sourceDirectory = dir / "missing";
  result = ProcessGallery(request, observer, {});
  EXPECT_EQ(result.end, RunEnd::kScanFailed);
  EXPECT_EQ(result.error->path, dir / "missing");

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
  const RunResult result = ProcessGallery(PageOnly(dir.path()), observer, stop.get_token());
  EXPECT_EQ(result.end, RunEnd::kCancelled);
  EXPECT_EQ(ReadFile(dir / "index.html"), "old page");
  EXPECT_TRUE(SameBytes("Available files to process: 1\r\nFiles processed: 0" +
                            std::string(kAdvice) + "\r\n\r\nNew HTML file not written.\r\n\r\n",
                        result.report));
}

TEST(Run, CaptionsCollapseSeparatorsAndKeepTheLast37Bytes) {
  TempDir dir;
  RunRequest request = PageOnly("/photos//2024///");
  request.editorName = "gedit";
  RecordingObserver observer;
  RunResult result = ProcessGallery(request, observer, {});
  EXPECT_EQ(result.viewCaption, "/photos/2024/index.html");
  EXPECT_EQ(result.editCaption, "gedit /photos/2024/index.html");

  request.settings.sourceDirectory = "/home/someone/Pictures/holidays/2024/summer";
  result = ProcessGallery(request, observer, {});
  EXPECT_EQ(result.viewCaption, "...tures/holidays/2024/summer/index.html");
  EXPECT_EQ(result.viewCaption.size(), 40u);

  EXPECT_EQ(ShortenCaption(std::string(37, 'x')), std::string(37, 'x'));
  EXPECT_EQ(ShortenCaption(std::string(38, 'x')), "..." + std::string(37, 'x'));
  // A cut inside a two-byte character drops the orphaned half.
  EXPECT_EQ(ShortenCaption("\xC3\xA9" + std::string(36, 'x')), "..." + std::string(36, 'x'));
}

TEST(Run, ProgressPositionTruncates) {
  EXPECT_EQ(ProgressPosition(1, 3), 33);
  EXPECT_EQ(ProgressPosition(2, 3), 66);
  EXPECT_EQ(ProgressPosition(3, 3), 100);
  EXPECT_EQ(ProgressPosition(0, 0), 0);
}

}  // namespace
}  // namespace lumetry
