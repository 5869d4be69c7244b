// Runs on a file system that fills up during the run, and on a read-only one: the report says
// what failed and why, no copy is left partial, the exit status is 1, and a later run with room
// completes the gallery.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "base/files.h"
#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::TestPhoto;

// A small tmpfs over a fresh folder, unmounted at the end. Tests skip where mounting is not
// allowed (not root, or no mount rights in the container).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& options) {
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const TempDir& dir() const { return dir_; }
  bool Remount(const std::string& options) {
    return mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

void ExpectNoPartialCopy(const std::string& dir) {
  for (const char* sub : {"/medium", "/small"}) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir + sub, ignored)) {
      if (IsTemporaryName(entry.path().filename().string())) {
        ADD_FAILURE() << "temporary file left: " << entry.path();
        continue;
      }
      EXPECT_TRUE(imaging::LoadImage(entry.path())) << entry.path();
    }
  }
}

TEST(FullDisk, FillsUpThenCompletesWithRoom) {
  const auto photoBytes = fs::file_size(TestPhoto("FreshFlower.jpg"));
  constexpr int kPhotos = 12;
  // Room for the photos and a few copies: the disk fills up part way through. What the copies
  // leave over is less than two medium copies (failed writes give their room back), so a page
  // with a long title and description cannot fit in it.
  SmallFileSystem small("size=" + std::to_string(photoBytes * kPhotos + (300 << 10)));
  const std::string text(100 << 10, 'x');
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string dir = small.dir().path();
  for (int i = 0; i < kPhotos; ++i) {
    fs::copy_file(TestPhoto("FreshFlower.jpg"), dir + "/photo" + std::to_string(i) + ".jpg");
  }

  testing::CliRun run = RunCli({"--quiet", "--title", text, "--description", text, dir});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("New HTML file not written."), std::string::npos) << run.out;
  ExpectNoPartialCopy(dir);

  ASSERT_TRUE(small.Remount("size=256m"));
  run = RunCli({"--quiet", dir});
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectNoPartialCopy(dir);
  for (int i = 0; i < kPhotos; ++i) {
    EXPECT_TRUE(fs::exists(dir + "/medium/photo" + std::to_string(i) + ".jpg"));
  }
}

TEST(FullDisk, ReadOnlyFolderIsReportedWithExitOne) {
  SmallFileSystem small("size=8m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string dir = small.dir().path();
  fs::copy_file(TestPhoto("testorig.jpg"), dir + "/a.jpg");
  ASSERT_TRUE(small.Remount("ro"));

  const testing::CliRun run = RunCli({"--quiet", dir});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Read-only file system"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("New HTML file not written."), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir + "/index.html"));
}

}  // namespace
}  // namespace lumetry
