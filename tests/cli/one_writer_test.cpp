// One run writes a gallery at a time: runs started together, from the command line or beside
// the desktop program, take turns, and no copy drops out of the record on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "base/file_lock.h"
#include "gallery/store/own_files.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::FillGallery;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFile;

constexpr int kPhotos = 8;

// Corner photos, each of its own width.
const std::vector<testing::GalleryPhoto> kCornerPhotos = [] {
  std::vector<testing::GalleryPhoto> photos;
  for (int i = 0; i < kPhotos; ++i) {
    photos.push_back({"p" + std::to_string(i) + ".jpg", "", 1200 + 40 * i, 900});
  }
  return photos;
}();

std::string LockPath(const TempDir& dir) { return dir / std::string(kGalleryLockName); }

// The first line of a dry run's plan.
std::string PlanLine(const std::vector<std::string>& args) {
  const CliRun run = RunCli(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out.substr(0, run.out.find('\n'));
}

TEST(OneWriter, RunsStartedTogetherKeepEveryCopyInTheRecord) {
  // Pairs of runs with the settings that lost copies before each ran alone: the same
  // settings twice, and a width change beside a plain run.
  struct Pair {
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::string width;  // what every medium copy has afterwards
  };
  const std::vector<Pair> pairs = {
      {{}, {}, "500"},
      {{"--update", "--medium-width", "800"}, {}, "800"},
      {{}, {"--update", "--medium-width", "800"}, "800"},
  };
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> offsetMs(0, 400);
  // LUMETRY_ONE_WRITER_TRIES=N runs the loop longer by hand.
  const char* tries = std::getenv("LUMETRY_ONE_WRITER_TRIES");
  const int kTries = tries ? std::atoi(tries) : 2;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    for (const Pair& pair : pairs) {
      TempDir dir;
      FillGallery(dir.path(), kCornerPhotos);
      auto args = [&](const std::vector<std::string>& options) {
        std::vector<std::string> all = {"--quiet", "--jobs", "1"};
        all.insert(all.end(), options.begin(), options.end());
        all.push_back(dir.path());
        return all;
      };
      const int offset = offsetMs(random);
      CliRun first;
      std::thread firstRun([&] { first = RunCli(args(pair.first)); });
      std::this_thread::sleep_for(std::chrono::milliseconds(offset));
      const CliRun second = RunCli(args(pair.second));
      firstRun.join();
      SCOPED_TRACE("try " + std::to_string(attempt) + ", second run after " +
                   std::to_string(offset) + " ms, width " + pair.width);
      ASSERT_EQ(first.status, 0) << first.err;
      ASSERT_EQ(second.status, 0) << second.err;

      const std::string width = pair.width;
      EXPECT_EQ(PlanLine({"--update", "--dry-run", "--medium-width", width, dir.path()}),
                "Plan: 0 new, 0 to remake, " + std::to_string(kPhotos) + " unchanged, 0 orphaned");
      EXPECT_EQ(PlanLine({"--update", "--dry-run", "--medium-width", "640", dir.path()}),
                "Plan: 0 new, " + std::to_string(kPhotos) + " to remake, 0 unchanged, 0 orphaned");
    }
  }
}

TEST(OneWriter, ASecondRunWaitsAndSaysSo) {
  TempDir dir;
  FillGallery(dir.path(), kCornerPhotos);
  FileLock other;  // another run, as far as lumetry-cli can tell
  ASSERT_EQ(other.TryLock(LockPath(dir), LockMode::kExclusive), LockState::kHeld);

  const CliRun refused = RunCli({"--no-wait", dir.path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "lumetry-cli: " + dir.path() + ": another run is working on this gallery\n");
  EXPECT_FALSE(fs::exists(dir / "medium"));
  EXPECT_FALSE(fs::exists(dir / "index.html"));

  // A dry run only reads, but never beside a writer: it waits too.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--quiet"}, {"--quiet", "--update", "--dry-run"}}) {
    ASSERT_EQ(other.TryLock(LockPath(dir), LockMode::kExclusive), LockState::kHeld);
    const bool pageBefore = fs::exists(dir / "index.html");
    CliRun waited;
    std::vector<std::string> args = options;
    args.push_back(dir.path());
    std::thread run([&] { waited = RunCli(args); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(fs::exists(dir / "index.html"), pageBefore);
    other.Release();
    run.join();
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(waited.err, "lumetry-cli: waiting for another run on this gallery\u2026\n");
  }
  EXPECT_TRUE(fs::exists(dir / "index.html"));
}

// A run that waited takes the settings as the run before it left them, not as they were when it
// started: a scheduled --update behind a run that widened the copies keeps them wide.
TEST(OneWriter, ARunThatWaitedTakesTheSettingsTheOtherSaved) {
  for (const bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "a tree" : "a folder");
    TempDir dir;
    FillGallery(dir.path(), kCornerPhotos);
    std::vector<std::string> options = {"--quiet", "--jobs", "1"};
    if (tree) options.push_back("-r");
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.begin(), options.begin(), options.end());
      more.push_back(dir.path());
      return more;
    };
    ASSERT_EQ(RunCli(with({})).status, 0);
    FileLock other;
    ASSERT_EQ(other.TryLock(LockPath(dir), LockMode::kExclusive), LockState::kHeld);
    CliRun waited;
    std::thread run([&] { waited = RunCli(with({"--update"})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // What the other run saved before it let go.
    std::string settings = testing::ReadFile(dir / "lumetry.toml");
    const std::string from = "medium-width = 500";
    ASSERT_NE(settings.find(from), std::string::npos) << settings;
    settings.replace(settings.find(from), from.size(), "medium-width = 800");
    WriteFile(dir / "lumetry.toml", settings);
    other.Release();
    run.join();
    ASSERT_EQ(waited.status, 0) << waited.err;
    EXPECT_NE(testing::ReadFile(dir / "lumetry.toml").find("medium-width = 800"),
              std::string::npos);
    EXPECT_EQ(PlanLine(with({"--update", "--dry-run", "--medium-width", "800"})),
              "Plan: 0 new, 0 to remake, " + std::to_string(kPhotos) + " unchanged, 0 orphaned");
  }
}

TEST(OneWriter, ADryRunBesideAnotherDryRunNeitherWaitsNorWrites) {
  TempDir dir;
  FillGallery(dir.path(), kCornerPhotos);
  ASSERT_EQ(RunCli({"--quiet", dir.path()}).status, 0);
  FileLock reader;
  ASSERT_EQ(reader.TryLock(LockPath(dir), LockMode::kShared), LockState::kHeld);
  const CliRun run = RunCli({"--update", "--dry-run", "--no-wait", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace lumetry
