// Folder trees far deeper or wider than a photo library: a run over one stays within the memory
// and the open files the system gives it, and its pages grow with the folders and their depth,
// not with the cube of the depth. Memory and files are measured in a child of its own (Linux).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

struct MeasuredRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
  long peakKb = 0;  // the most memory it held, in KiB
};

// Runs lumetry-cli with `args` in a child, with at most `openFiles` files open (soft and hard
// limit alike, as `ulimit -n` sets them) when it is not 0, and measures the memory it held. A
// sanitizer's store of freed blocks is not the run's: it is turned off in the child.
MeasuredRun RunMeasured(const std::vector<std::string>& args, rlim_t openFiles = 0) {
  TempDir outputs;
  const std::string out = outputs / "out", err = outputs / "err";
  std::vector<std::string> words = {LUMETRY_CLI};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::string asan = "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "");
  asan += (sanitizer && *sanitizer ? ":" : "") + std::string("quarantine_size_mb=0");
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("ASAN_OPTIONS=")) env.push_back(*entry);
  }
  env.push_back(asan.data());
  env.push_back(nullptr);

  MeasuredRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec.
    const rlimit limit{openFiles, openFiles};
    if (openFiles != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(126);
    close(outFd);
    close(errFd);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKb = usage.ru_maxrss;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

// A tiny photo, written once: the trees' photos are hard links to it.
std::string TinyPhoto(const TempDir& dir) {
  const std::string path = dir / "tiny.jpg";
  testing::WritePhoto(path, 24, 16);
  return path;
}

// A chain of `depth` folders "a/a/a/..." under `top`, a photo in each and in the top.
void MakeChain(const std::string& top, int depth, const std::string& photo) {
  std::string folder = top;
  for (int level = 0; level <= depth; ++level) {
    if (level > 0) {
      folder += "/a";
      fs::create_directory(folder);
    }
    fs::create_hard_link(photo, folder + "/p.jpg");
  }
}

// The bytes of every page under `top`.
std::uintmax_t PageBytes(const std::string& top) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("index") && name.ends_with(".html")) bytes += entry.file_size();
  }
  return bytes;
}

// The trees' runs give the copies' widths, as small as a tiny photo needs: what is measured is
// the tree, not the copies, which a new Responsive gallery would make many times larger.
TEST(BigTree, ATreeTooDeepIsCutAndTheRestMadeInLittleMemory) {
  TempDir dir;
  const std::string photo = TinyPhoto(dir);
  const std::string top = dir / "deep";
  fs::create_directory(top);
  MakeChain(top, 1000, photo);
  const MeasuredRun run = RunMeasured({"--recursive", "--template", "Responsive", top,
                                       "--small-width", "100", "--medium-width", "500"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string cut = top;
  for (int level = 0; level < 257; ++level) cut += "/a";
  EXPECT_NE(run.out.find("Folders left out:\n   " + cut + ": deeper than 256 folders; left out\n"),
            std::string::npos)
      << run.out.substr(0, 2000);
  EXPECT_NE(run.out.find("Albums: 257\n"), std::string::npos);
  EXPECT_EQ(run.out.find("Page problems"), std::string::npos);
  EXPECT_TRUE(fs::exists(cut.substr(0, cut.size() - 2) + "/index.html"));
  EXPECT_FALSE(fs::exists(cut + "/index.html"));
  EXPECT_LT(run.peakKb, 200 * 1024);
}

// Twice as deep, four times the folders and depth: the pages grow no faster than that.
TEST(BigTree, PagesGrowWithTheFoldersTimesTheirDepth) {
  TempDir dir;
  const std::string photo = TinyPhoto(dir);
  std::uintmax_t bytes[2] = {};
  const int depths[2] = {100, 200};
  for (int i = 0; i < 2; ++i) {
    const std::string top = dir / ("chain" + std::to_string(depths[i]));
    fs::create_directory(top);
    MakeChain(top, depths[i], photo);
    for (const char* templateName : {"Responsive", "LightBox2"}) {
      const MeasuredRun run = RunMeasured({"--quiet", "--recursive", "--page-only", "--no-viewer",
                                           "--no-settings", "--template", templateName, top});
      ASSERT_EQ(run.status, 0) << run.err;
      bytes[i] += PageBytes(top);
    }
  }
  EXPECT_LE(static_cast<double>(bytes[1]), 4.5 * static_cast<double>(bytes[0]))
      << bytes[0] << " bytes of pages 100 deep, " << bytes[1] << " 200 deep";
}

// More albums than files may be open at once: every album gets its copies and its page, each
// tile its cover, and a failure to open a file shows nowhere.
TEST(BigTree, MoreAlbumsThanOpenFilesAreAllMade) {
  TempDir dir;
  const std::string photo = TinyPhoto(dir);
  const std::string top = dir / "wide";
  fs::create_directory(top);
  constexpr int kAlbums = 1100;
  for (int i = 0; i < kAlbums; ++i) {
    const std::string album = top + "/" + std::to_string(10000 + i);
    fs::create_directory(album);
    fs::create_hard_link(photo, album + "/p.jpg");
  }
  const MeasuredRun run =
      RunMeasured({"--quiet", "--recursive", "--no-viewer", "--template", "Responsive", top,
                   "--small-width", "100", "--medium-width", "500"},
                  1024);
  ASSERT_EQ(run.status, 0) << run.err << run.out.substr(0, 2000);
  EXPECT_EQ(run.out.rfind("Available files to process: 1100\nFiles processed: 1100\n", 0), 0u)
      << run.out.substr(0, 2000);
  EXPECT_EQ(run.out.find("open files"), std::string::npos) << run.out.substr(0, 2000);
  EXPECT_EQ(run.out.find("Page problems"), std::string::npos);
  const std::string page = ReadFile(top + "/index.html");
  for (int i = 0; i < kAlbums; ++i) {
    const std::string album = std::to_string(10000 + i);
    ASSERT_TRUE(fs::exists(top + "/" + album + "/index.html")) << album;
    const auto size = imaging::ReadJpegSize(top + "/" + album + "/small/p.jpg");
    ASSERT_TRUE(size) << album;
    ASSERT_NE(page.find("<li><a href=\"" + album + "/index.html\"><img class=\"cover\" src=\"" +
                        album + "/small/p.jpg\" width=\"" + std::to_string(size->first) +
                        "\" height=\"" + std::to_string(size->second) + "\" alt=\"\">"),
              std::string::npos)
        << album;
  }
}

// Two runs at once over trees that share albums, each written a group at a time: neither waits
// for the other for ever, and no copy drops out of an album's record.
TEST(BigTree, RunsOverSharedAlbumsInGroupsKeepEveryCopy) {
  TempDir dir;
  const std::string photo = TinyPhoto(dir);
  const std::string top = dir / "shared";
  for (const char* half : {"A", "B"}) {
    for (int i = 0; i < 100; ++i) {
      const std::string album = top + "/" + half + "/" + std::to_string(100 + i);
      fs::create_directories(album);
      fs::create_hard_link(photo, album + "/p.jpg");
    }
  }
  // 256 open files leave room for a few dozen albums at a time beside two workers.
  const std::vector<std::string> options = {"--quiet", "--recursive", "--jobs", "2"};
  auto args = [&](const std::string& folder) {
    std::vector<std::string> all = options;
    all.push_back(folder);
    return all;
  };
  MeasuredRun whole;
  std::thread first([&] { whole = RunMeasured(args(top), 256); });
  const MeasuredRun half = RunMeasured(args(top + "/A"), 256);
  first.join();
  ASSERT_EQ(whole.status, 0) << whole.err << whole.out.substr(0, 2000);
  ASSERT_EQ(half.status, 0) << half.err << half.out.substr(0, 2000);
  const MeasuredRun planned = RunMeasured({"--update", "--dry-run", "--recursive", top});
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_EQ(planned.out.substr(0, planned.out.find('\n')),
            "Plan: 0 new, 0 to remake, 200 unchanged, 0 orphaned");
}

}  // namespace
}  // namespace lumetry

#endif
