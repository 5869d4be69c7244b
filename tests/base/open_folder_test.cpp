// A folder held open: its listing, its entries' status and their removal, alike on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/system_calls.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Gathers what one Visit reports into sorted lines, a folder's name ending in "/", so that a test
// can compare a whole listing at once. The sort is needed because the order of directory entries
// differs between file systems. A Visit that fails marks the test as failed but does not stop it:
// the lines gathered so far still come back.
std::vector<std::string> Listed(const OpenFolder& folder) {
  std::vector<std::string> lines;
  EXPECT_EQ(folder.Visit([&](std::string_view name, FileType type) {
    lines.push_back(std::string(name) + (type == FileType::kDirectory ? "/" : ""));
  }),
            0);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(OpenFolder, ListsEveryEntryEachTimeAndReachesThemByName) {
  TempDir dir;
  const std::string name = "caf\xC3\xA9 \xF0\x9F\x8C\x85.jpg";
  WriteFile(dir / name, "12345");
  WriteFile(dir / ".hidden", "");
  std::filesystem::create_directory(testing::NativePath(dir / "inner"));
  OpenFolder folder;
  ASSERT_EQ(folder.Open(dir.path(), false), 0);
  // In byte order, as Listed sorts them: "." is 0x2E, "c" 0x63, "i" 0x69.
  const std::vector<std::string> all = {".hidden", name, "inner/"};
  EXPECT_EQ(Listed(folder), all);
  EXPECT_EQ(Listed(folder), all);  // a second visit starts from the first entry again

  FileInfo info;
  ASSERT_EQ(folder.StatEntry(name, false, &info), 0);
  EXPECT_TRUE(info.regular());
  EXPECT_EQ(info.size, 5);
  OpenFolder inner;
  ASSERT_EQ(inner.OpenInside(folder, "inner", false), 0);
  ASSERT_EQ(inner.Info(&info), 0);
  EXPECT_TRUE(info.directory());
  FileInfo same;
  // The same folder reached by its full path, to compare with the one opened by name inside its
  // parent.
  ASSERT_EQ(sys::Stat(dir / "inner", &same), 0);
  EXPECT_TRUE(info.SameFile(same));

  EXPECT_EQ(folder.RemoveEntry(name), 0);
  EXPECT_EQ(folder.StatEntry(name, false, &info), ENOENT);
  EXPECT_EQ(Listed(folder), (std::vector<std::string>{".hidden", "inner/"}));
}

TEST(OpenFolder, RefusesWhatIsNoFolder) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  OpenFolder folder;
  EXPECT_EQ(folder.Open(dir / "missing", true), ENOENT);
  EXPECT_FALSE(folder.isOpen());
  EXPECT_EQ(folder.Open(dir / "file", true), ENOTDIR);
  // Both opens failed, so the folder holds nothing to list and Visit returns the error.
  EXPECT_EQ(folder.Visit([](std::string_view, FileType) {}), EBADF);
}

}  // namespace
}  // namespace lumetry
