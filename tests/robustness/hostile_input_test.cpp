// A run over a folder full of things that are not good photos: broken files of every format,
// files cut short, a header claiming an absurd size, a directory, a FIFO, an unreadable file and
// a symbolic-link loop, all named like photos. The run ends, names every bad file with its
// reason, gives every good photo its copies, and every copy it makes is a whole picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "imaging/image.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::TestData;
using testing::TestPhoto;
using testing::WriteFile;

// As root every file is readable; run the program as nobody so that an unreadable file is one.
// Where nobody cannot reach the program (a build inside a private home folder), stay as we are.
std::vector<std::string> Unprivileged() {
  if (geteuid() != 0) return {};
  const std::vector<std::string> prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups"};
  if (RunCli({"--version"}, prefix).status != 0) return {};
  return prefix;
}

bool CanReadEverything(const std::vector<std::string>& prefix) {
  return geteuid() == 0 && prefix.empty();
}

// testorig.jpg with its frame header saying 100000 x 100000.
std::string HugeHeaderJpeg() {
  std::string bytes = ReadFile(TestPhoto("testorig.jpg"));
  for (std::size_t at = 2; at + 9 < bytes.size();) {
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    const std::size_t length = (static_cast<unsigned char>(bytes[at + 2]) << 8) |
                               static_cast<unsigned char>(bytes[at + 3]);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      bytes[at + 5] = '\x86';
      bytes[at + 6] = '\xA0';  // height 100000 does not fit 16 bits:
      bytes[at + 7] = '\xFF';
      bytes[at + 8] = '\xFF';  // 34464 x 65535 is past any budget too
      return bytes;
    }
    at += 2 + length;
  }
  return bytes;
}

TEST(HostileInput, BadFilesAreNamedGoodPhotosGetCopies) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const std::vector<std::string> good = {"good-1.jpg", "good-2.jpg"};
  fs::copy_file(TestPhoto("testorig.jpg"), dir / good[0]);
  fs::copy_file(TestPhoto("FreshFlower.jpg"), dir / good[1]);

  std::vector<std::string> bad;
  auto addBad = [&](const std::string& name, std::string_view bytes) {
    WriteFile(dir / name, bytes);
    bad.push_back(name);
  };
  addBad("zero-bytes.jpg", "");
  const std::string photo = ReadFile(TestPhoto("FreshFlower.jpg"));
  for (int tenth = 1; tenth <= 9; ++tenth) {
    addBad("cut-at-" + std::to_string(tenth * 10) + "-percent.jpg",
           std::string_view(photo).substr(0, photo.size() * tenth / 10));
  }
  addBad("huge-header.jpg", HugeHeaderJpeg());
  addBad("text.jpg", "just some text, no picture\n");
  fs::create_directory(dir / "folder.jpg");
  bad.push_back("folder.jpg");
  ASSERT_EQ(mkfifo((dir / "fifo.jpg").c_str(), 0666), 0);
  bad.push_back("fifo.jpg");
  const std::vector<std::string> prefix = Unprivileged();
  if (!CanReadEverything(prefix)) {
    fs::copy_file(TestPhoto("testorig.jpg"), dir / "unreadable.jpg");
    fs::permissions(dir / "unreadable.jpg", fs::perms::none);
    bad.push_back("unreadable.jpg");
  }
  fs::create_symlink("loop-b.jpg", dir / "loop-a.jpg");
  fs::create_symlink("loop-a.jpg", dir / "loop-b.jpg");
  bad.insert(bad.end(), {"loop-a.jpg", "loop-b.jpg"});
  // Every broken file under tests/data, under a .jpg name so the default filter takes it.
  for (const auto& entry : fs::recursive_directory_iterator(TestData("broken"))) {
    if (!entry.is_regular_file()) continue;
    const std::string name = "broken-" + entry.path().parent_path().filename().string() + "-" +
                             entry.path().filename().string() + ".jpg";
    fs::copy_file(entry.path(), dir / name);
    fs::permissions(dir / name, fs::perms::all);
  }

  const testing::CliRun run = RunCli({"--quiet", dir.path()}, prefix);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& name : good) {
    EXPECT_TRUE(imaging::LoadImage(dir.path() + "/medium/" + name)) << name;
    EXPECT_TRUE(imaging::LoadImage(dir.path() + "/small/" + name)) << name;
  }
  for (const auto& name : bad) {
    EXPECT_NE(run.err.find("lumetry-cli: " + name + ": "), std::string::npos) << name << "\n"
                                                                              << run.err;
    EXPECT_NE(run.out.find("   " + name + ": "), std::string::npos) << name;
    // A photo cut short still gets copies of what it holds; nothing else bad gets any.
    if (!name.starts_with("cut-at-")) {
      EXPECT_FALSE(fs::exists(dir.path() + "/medium/" + name)) << name;
    }
  }
  EXPECT_NE(run.err.find("cut-at-50-percent.jpg: the file ends early (truncated JPEG)"),
            std::string::npos);
  // Every copy that was made is a whole picture.
  for (const auto& entry : fs::directory_iterator(dir / "medium")) {
    EXPECT_TRUE(imaging::LoadImage(entry.path())) << entry.path();
  }
  EXPECT_TRUE(fs::exists(dir / "index.html"));
}

// Files built to burn CPU, among good photos: the run refuses each with its reason in moments
// and makes the good photos' copies.
TEST(HostileInput, DecodeBombsAreRefusedAndGoodPhotosGetCopies) {
  TempDir dir;
  fs::copy_file(TestPhoto("testorig.jpg"), dir / "good-1.jpg");
  fs::copy_file(TestPhoto("FreshFlower.jpg"), dir / "good-2.jpg");
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
  };
  write("scans.jpg", testing::RepeatedScans(3000));
  write("chunks.jpg", testing::MillionIdatChunks());
  write("strips.jpg", testing::MillionsOfStrips());

  const auto run = RunCli({"--quiet", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line :
       {"   chunks.jpg: cannot decode: the PNG is split into too many chunks (1,000,003 for a 16 x "
        "16 picture): "
        "not a real picture\n",
        "   scans.jpg: cannot decode: too many scans (3,010): not a real photo\n",
        "   strips.jpg: cannot decode: the TIFF is cut into too many strips (1,500,000): not a "
        "real picture\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nnot in\n" << run.out;
  }
  for (const char* name : {"good-1.jpg", "good-2.jpg"}) {
    EXPECT_TRUE(imaging::LoadImage(dir / (std::string("medium/") + name)).ok()) << name;
    EXPECT_TRUE(imaging::LoadImage(dir / (std::string("small/") + name)).ok()) << name;
  }
}

}  // namespace
}  // namespace lumetry
