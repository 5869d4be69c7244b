/*
 * Checks which names a gallery scan returns for a file filter. The table of cases feeds the
 * wildcard matcher plain strings, without touching a disk; the later tests fill a temporary
 * directory and scan it, so they also cover sorting, the entries that are left out and the errors.
 * Each scan yields either a list of names or an error, so the tests assert which one they got
 * before they look inside.
 */
#include "gallery/source/scan.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <random>

#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::TempDir;
using testing::WriteFile;

// One filter tried on one name. The views point at string literals, which outlive the tests; a
// temporary string here would leave them dangling.
struct MatchCase {
  std::string_view filter;
  std::string_view name;
  bool matches;
};

class FilterMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FilterMatch, FollowsWildcardRules) {
  const auto& c = GetParam();
  EXPECT_EQ(MatchesFileFilter(c.filter, c.name), c.matches)
      << "\"" << c.filter << "\" against \"" << c.name << "\"";
}

// A dot and star at the end may match nothing, so "*.*" takes "README" and "photo.*" takes
// "photo", yet not "photos". A "?" needs exactly one character: "IMG_.jpg" has too few and
// "IMG_10.jpg" too many. The long run of a's holds no b, so a matcher that retries every way to
// share them among the stars does a lot of work before it fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterMatch,
    ::testing::Values(MatchCase{"*.jpg", "IMG_1.jpg", true}, MatchCase{"*.jpg", "IMG_1.JPG", true},
                      MatchCase{"*.JPG", "a.jpg", true}, MatchCase{"*.jpg", "a.jpeg", false},
                      MatchCase{"*.jpg", "a.jpg.txt", false}, MatchCase{"*.jpg", ".jpg", true},
                      MatchCase{"*.*", "README", true}, MatchCase{"*.*", "a.b.c", true},
                      MatchCase{"*", "anything at all", true},
                      MatchCase{"IMG_?.jpg", "IMG_1.jpg", true},
                      MatchCase{"IMG_?.jpg", "IMG_10.jpg", false},
                      MatchCase{"IMG_?.jpg", "IMG_.jpg", false},
                      MatchCase{"a*b*c", "aXXbYYc", true}, MatchCase{"a*b*c", "aXXbYY", false},
                      MatchCase{"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
                      MatchCase{"photo.*", "photo", true}, MatchCase{"photo.*", "photo.png", true},
                      MatchCase{"photo.*", "photos", false}, MatchCase{" *.jpg", "a.jpg", false},
                      MatchCase{"caf\xC3\xA9*", "caf\xC3\xA9.jpg", true}));

TEST(Scan, SortsByUnsignedByteOrderAndDropsDotEntries) {
  TempDir dir;
  std::vector<std::string> names = {"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg",
                                    "apple.jpg",  "Zebra.jpg", "\xC3\xA9t\xC3\xA9.jpg",
                                    "b.png"};
  // Files are created out of order, so a scan that kept creation order would be caught; the fixed
  // seed lets a failure be repeated.
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  for (const auto& name : names) WriteFile(dir / name, "x");
  std::filesystem::create_directory(dir / "holiday.jpg");  // a directory matches like a file
  // Our own files never show (a temporary file, the record of copies, one set aside); a name
  // that only starts like ours does.
  for (const char* own : {".lumetry-1-abcdef", ".lumetry-copies.tsv",
                          ".lumetry-copies-set-aside.tsv", ".lumetry-notes.txt"}) {
    WriteFile(dir / own, "");
  }

  auto listed = ScanSourceDirectory(dir.path(), "*.jpg");
  ASSERT_TRUE(listed) << listed.error().Message();
  // Digits aren't read as numbers: "IMG_10" precedes "IMG_2" because '1' is below '2'. Capitals
  // come before small letters, and the name starting with byte 0xC3 comes last; compared as signed
  // chars it would be negative and come first.
  EXPECT_EQ(*listed,
            (std::vector<std::string>{"IMG_1.jpg", "IMG_10.jpg", "IMG_2.jpg", "Zebra.jpg",
                                      "apple.jpg", "holiday.jpg", "\xC3\xA9t\xC3\xA9.jpg"}));

  listed = ScanSourceDirectory(dir.path(), "*.*");
  ASSERT_TRUE(listed);
  // Nine is the seven shuffled names, the directory "holiday.jpg" and ".lumetry-notes.txt".
  EXPECT_EQ(listed->size(), 9u);
  EXPECT_EQ(std::count(listed->begin(), listed->end(), ".lumetry-notes.txt"), 1);
  EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end()));
  EXPECT_EQ(std::count(listed->begin(), listed->end(), "."), 0);
}

TEST(Scan, BroadFilterLeavesOutOurPagesAndFolders) {
  TempDir dir;
  for (const char* name : {"a.jpg", "index.html", "index-2.html", "index-1.html", "lumetry.toml",
                           "small", "lightbox.js"}) {
    WriteFile(dir / name, "x");
  }
  for (const char* folder : {"medium", "js", "images", "holiday"}) {
    std::filesystem::create_directory(dir / folder);
  }
  // Only our own kind of entry under our name is left out: "small" here is the user's file, and
  // a link to a folder counts as the folder (Wine, which runs the Windows tests, makes none).
#ifndef _WIN32
  ASSERT_EQ(symlink("holiday", (dir / "css").c_str()), 0);
#endif
  // Both filters must give the same list, as "*.*" also takes names without a dot, such as "small"
  // and "holiday".
  for (std::string_view filter : {"*", "*.*"}) {
    auto listed = ScanSourceDirectory(dir.path(), std::string(filter));
    ASSERT_TRUE(listed) << listed.error().Message();
    // Numbered pages count as ours from 2 on: "index-2.html" is dropped while "index-1.html"
    // stays.
    EXPECT_EQ(*listed, (std::vector<std::string>{"a.jpg", "holiday", "index-1.html", "small"}))
        << filter;
  }
}

TEST(Scan, BlankFilterIsRefusedWithItsMessage) {
  TempDir dir;
  for (std::string_view filter : {"", "   ", "\t"}) {
    auto listed = ScanSourceDirectory(dir.path(), std::string(filter));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, ErrorKind::kBlankFilter);
    EXPECT_EQ(listed.error().Message(), "File-mask not set.  *.* or *.jpg, etc may be used.");
  }
  // Blanks around a pattern pass the test; the pattern is used as typed.
  WriteFile(dir / "a.jpg", "x");
  auto listed = ScanSourceDirectory(dir.path(), " *.jpg");
  ASSERT_TRUE(listed);
  // Matching nothing is a success with an empty list, unlike a blank filter: the leading blank has
  // to match a blank, and "a.jpg" starts with none.
  EXPECT_TRUE(listed->empty());
}

TEST(Scan, UnreadableDirectoryNamesItAndTheCause) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  // A path that exists but is a plain file must fail as well, not come back as an empty list.
  for (const std::string& path : {dir / "missing", dir / "file"}) {
    auto listed = ScanSourceDirectory(path, "*.jpg");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().path, path);
    EXPECT_FALSE(listed.error().cause.empty());
  }
  EXPECT_NE(
      ScanSourceDirectory(dir / "missing", "*").error().Message().find("No such file or directory"),
      std::string::npos);
}

}  // namespace
}  // namespace lumetry
