// lumetry-cli killed with SIGKILL at random moments of a run: whatever moment it dies at, no
// copy is left empty, cut short or undecodable, the page is an earlier page or the new one whole,
// the photos are untouched, and the next run completes the gallery and leaves no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "base/files.h"
#include "gallery/scan.h"
#include "imaging/image.h"
#include "page/page_writer.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::StartCli;
using testing::TempDir;
using testing::Temporaries;
using testing::TestPhoto;
using testing::WaitFor;

const char* const kPhotos[] = {"FreshFlower.jpg",
                               "Dune.jpg",
                               "Storm.jpg",
                               "Wood.jpg",
                               "Picture_1A_by_freespace.jpg",
                               "testorig.jpg",
                               "Storm_exif8.jpg",
                               "free_by_Peter_Nerlich.jpg"};

// A finished JPEG: it decodes, and it ends with the end-of-image marker.
::testing::AssertionResult IsWholeJpeg(const std::string& path) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 4 || bytes.substr(bytes.size() - 2) != "\xFF\xD9") {
    return ::testing::AssertionFailure()
           << path << " is empty or cut short (" << bytes.size() << " bytes)";
  }
  auto image = imaging::LoadImage(path);
  if (!image) return ::testing::AssertionFailure() << image.error().Message();
  return ::testing::AssertionSuccess();
}

TEST(CrashSafety, SigkillAtRandomMomentsLosesNothing) {
  TempDir dir;
  std::map<std::string, std::string> originals;
  for (const char* name : kPhotos) {
    fs::copy_file(TestPhoto(name), dir / name);
    originals[name] = ReadFile(dir / name);
  }
  const auto names = ScanSourceDirectory(dir.path(), "*.jpg").value();
  auto pageFor = [&](int run) {
    return page::WritePage("LightBox2", {"run " + std::to_string(run), "", 5, 100}, names);
  };
  auto args = [&](int run) {
    return std::vector<std::string>{
        "--quiet", "--jobs", "2", "--title", "run " + std::to_string(run), dir.path()};
  };

  // One undisturbed run tells how long a whole run takes here; kills land anywhere in it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WEXITSTATUS(WaitFor(StartCli(args(0)))), 0);
  const auto fullRun = std::chrono::steady_clock::now() - start;
  std::set<std::string> pages = {pageFor(0)};

  std::mt19937 random(20261215);
  constexpr int kKills = 30;
  int killedMidRun = 0;
  for (int run = 1; run <= kKills; ++run) {
    // Remove some copies so that the run has work to be killed in.
    for (const char* sub : {"/medium/", "/small/"}) {
      for (const char* name : kPhotos) {
        if (random() % 2) fs::remove(dir.path() + sub + name);
      }
    }
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(fullRun) *
                       std::uniform_real_distribution<double>(0.0, 1.1)(random);
    const pid_t pid = StartCli(args(run));
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    const int status = testing::WaitFor(pid);
    if (WIFSIGNALED(status)) ++killedMidRun;
    pages.insert(pageFor(run));  // the run may have got as far as its page

    for (const char* sub : {"/medium/", "/small/"}) {
      for (const auto& entry : fs::directory_iterator(dir.path() + sub)) {
        const std::string name = entry.path().filename().string();
        if (IsTemporaryName(name)) continue;  // swept by the next run
        EXPECT_TRUE(IsWholeJpeg(entry.path())) << "after kill " << run;
      }
    }
    if (fs::exists(dir / "index.html")) {
      EXPECT_TRUE(pages.count(ReadFile(dir / "index.html"))) << "page torn after kill " << run;
    }
  }
  // How many kills found the run still working depends on the machine's speed, so it is shown
  // rather than asserted.
  std::printf("%d of %d kills landed while the run was working\n", killedMidRun, kKills);

  ASSERT_EQ(WEXITSTATUS(WaitFor(StartCli(args(kKills + 1)))), 0);
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  for (const char* name : kPhotos) {
    EXPECT_EQ(ReadFile(dir / name), originals[name]) << name << " was changed";
    EXPECT_TRUE(IsWholeJpeg(dir.path() + "/medium/" + name));
    EXPECT_TRUE(IsWholeJpeg(dir.path() + "/small/" + name));
  }
  EXPECT_EQ(ReadFile(dir / "index.html"), pageFor(kKills + 1));
}

}  // namespace
}  // namespace lumetry
