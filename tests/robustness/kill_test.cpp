// lumetry-cli killed with SIGKILL at random moments of a run: whatever moment it dies at, no
// copy is left empty, cut short or undecodable, the page is an earlier page or the new one whole,
// the photos are untouched, and the next run completes the gallery and leaves no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/files.h"
#include "gallery/source/scan.h"
#include "imaging/image.h"
#include "page/page_writer.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::FileVersion;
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

// The files under medium/ and small/, by path relative to the gallery, temporary files left out
// (the next run sweeps them).
std::map<std::string, FileVersion> CopiesIn(const std::string& gallery) {
  return testing::CopySnapshot(gallery, testing::TemporaryFiles::kLeftOut);
}

// The copies that are missing from `actual` or whose bytes differ from `expected`'s, by name.
std::vector<std::string> Differing(const std::map<std::string, FileVersion>& actual,
                                   const std::map<std::string, FileVersion>& expected) {
  std::vector<std::string> differing;
  for (const auto& [copy, version] : expected) {
    const auto found = actual.find(copy);
    if (found == actual.end() || found->second.bytes != version.bytes) differing.push_back(copy);
  }
  if (actual.size() != expected.size()) differing.push_back("(a different number of copies)");
  return differing;
}

// --update killed at random moments, while it flips the copies between two sets of settings:
// every copy is always its old version or its new one, whole, and the record never loses track
// of a copy, so a clean update at the end brings every copy to the new settings.
TEST(CrashSafety, SigkillDuringUpdateLeavesEachCopyOldOrNew) {
  TempDir dir, reference;
  const std::vector<std::string> oldSettings = {"--medium-width", "500", "--quality-step", "5"};
  const std::vector<std::string> newSettings = {"--medium-width", "800", "--quality-step", "7"};
  auto args = [](const TempDir& gallery, const std::vector<std::string>& settings) {
    std::vector<std::string> args = {"--quiet", "--jobs", "2", "--update"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.push_back(gallery.path());
    return args;
  };
  for (const char* name : {"Dune.jpg", "Storm.jpg", "Wood.jpg", "testorig.jpg", "Storm_exif8.jpg",
                           "free_by_Peter_Nerlich.jpg"}) {
    fs::copy_file(TestPhoto(name), dir / name);
    fs::copy_file(TestPhoto(name), reference / name);
  }
  // The two versions of every copy, made undisturbed; a run takes about as long as the first.
  ASSERT_EQ(WEXITSTATUS(WaitFor(StartCli(args(reference, oldSettings)))), 0);
  const auto oldCopies = CopiesIn(reference.path());
  fs::remove_all(reference / "medium");
  fs::remove_all(reference / "small");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WEXITSTATUS(WaitFor(StartCli(args(reference, newSettings)))), 0);
  const auto fullRun = std::chrono::steady_clock::now() - start;
  const auto newCopies = CopiesIn(reference.path());
  ASSERT_EQ(WEXITSTATUS(WaitFor(StartCli(args(dir, oldSettings)))), 0);
  ASSERT_EQ(Differing(CopiesIn(dir.path()), oldCopies), std::vector<std::string>{});

  std::mt19937 random(20261216);
  constexpr int kKills = 24;
  int killedMidRun = 0;
  for (int run = 1; run <= kKills; ++run) {
    const auto& settings = random() % 2 ? newSettings : oldSettings;
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(fullRun) *
                       std::uniform_real_distribution<double>(0.0, 1.1)(random);
    const pid_t pid = StartCli(args(dir, settings));
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    if (WIFSIGNALED(WaitFor(pid))) ++killedMidRun;
    for (const auto& [copy, version] : CopiesIn(dir.path())) {
      EXPECT_TRUE(version.bytes == oldCopies.at(copy).bytes ||
                  version.bytes == newCopies.at(copy).bytes)
          << copy << " is neither version after kill " << run;
    }
  }
  std::printf("%d of %d kills landed while the update was working\n", killedMidRun, kKills);

  // A copy the record lost track of would keep whichever version it has through one of these.
  ASSERT_EQ(WEXITSTATUS(WaitFor(StartCli(args(dir, newSettings)))), 0);
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(Differing(CopiesIn(dir.path()), newCopies), std::vector<std::string>{});
  ASSERT_EQ(WEXITSTATUS(WaitFor(StartCli(args(dir, oldSettings)))), 0);
  EXPECT_EQ(Differing(CopiesIn(dir.path()), oldCopies), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumetry
