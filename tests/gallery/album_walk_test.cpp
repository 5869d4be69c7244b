#include "gallery/source/album_walk.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include "base/win32.h"
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "gallery/source/scan.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Makes each path under `top`: a folder for a path ending in '/', else a small file, with the
// folders above it.
void MakeTree(const TempDir& top, std::initializer_list<std::string_view> paths) {
  for (std::string_view path : paths) {
    const fs::path full = testing::NativePath(top / path);
    if (path.ends_with('/')) {
      fs::create_directories(full);
    } else {
      fs::create_directories(full.parent_path());
      WriteFile(testing::Utf8Path(full), "x");
    }
  }
}

// One line per album, in walk order: its path ("." for the top), its photos, its photo count
// and its sub-albums' paths. Checks on the way that every album's name, parent and children
// agree with its path.
std::vector<std::string> Describe(const AlbumWalk& walk) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < walk.albums.size(); ++i) {
    const AlbumFolder& album = walk.albums[i];
    EXPECT_EQ(album.name, testing::Utf8Path(testing::NativePath(album.path).filename()))
        << album.path;
    EXPECT_EQ(album.parent < 0, i == 0) << album.path;
    std::string line = album.path.empty() ? "." : album.path;
    line += ":";
    for (const std::string& photo : album.photos) line += " " + photo;
    line += " (" + std::to_string(album.photoCount) + ")";
    for (std::size_t child : album.children) {
      EXPECT_GT(child, i);
      EXPECT_EQ(walk.albums[child].parent, static_cast<std::ptrdiff_t>(i));
      line += " -> " + walk.albums[child].path;
    }
    lines.push_back(line);
  }
  return lines;
}

[[maybe_unused]] std::vector<std::string> Messages(const std::vector<Error>& problems) {
  std::vector<std::string> messages;
  for (const Error& problem : problems) messages.push_back(problem.Message());
  return messages;
}

using Lines = std::vector<std::string>;

TEST(AlbumWalk, KeepsFoldersWithPhotosAtAnyDepthInByteOrder) {
  TempDir top;
  MakeTree(top, {"b.jpg", "A.JPG", ".hidden.jpg", "notes.txt",
                 // Only sub-albums, three levels down, beside folders with no photo anywhere.
                 "2020/summer/x.jpg", "2020/summer/beach/z.jpg", "2020/summer/beach/y.jpg",
                 "2020/winter/", "2020/empty/deeper/notes.txt", "2020/Autumn/q.jpg",
                 // A folder named like a photo is walked, never a photo.
                 "holiday.jpg/h.jpg",
                 // Hidden folders are left out however much they hold.
                 ".trash/t.jpg", ".trash/sub/u.jpg", "2020/.cache/c.jpg"});
#ifndef _WIN32
  ASSERT_EQ(mkfifo((top / "pipe.jpg").c_str(), 0644), 0);  // not a regular file
#endif

  auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg"});
  ASSERT_TRUE(walk) << walk.error().Message();
  EXPECT_EQ(Describe(*walk), (Lines{
                                 ".: .hidden.jpg A.JPG b.jpg (8) -> 2020 -> holiday.jpg",
                                 "2020: (4) -> 2020/Autumn -> 2020/summer",
                                 "2020/Autumn: q.jpg (1)",
                                 "2020/summer: x.jpg (3) -> 2020/summer/beach",
                                 "2020/summer/beach: y.jpg z.jpg (2)",
                                 "holiday.jpg: h.jpg (1)",
                             }));
  EXPECT_TRUE(walk->problems.empty());
}

// A folder without photos is dropped, as "empty" is here, but the top stays even with a count of
// 0, so albums[0] can be read after any successful walk.
TEST(AlbumWalk, TopIsAlwaysTheFirstAlbum) {
  TempDir top;
  MakeTree(top, {"empty/", "notes.txt"});
  auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg"});
  ASSERT_TRUE(walk);
  EXPECT_EQ(Describe(*walk), (Lines{".: (0)"}));
}

// A name counts together with its kind: the same name can be ours as a folder and the user's as a
// file.
struct OwnCase {
  std::string_view name;
  bool isFolder;
  bool ours;
};

TEST(AlbumWalk, OwnOutputNames) {
  // Page numbers start at 2 and have no leading zero, so index-2 and index-10 are ours while
  // index-1 and index-02 are not. Case matters as well: "Medium" and "Index.html" belong to the
  // user.
  for (const OwnCase& c : {
           OwnCase{"medium", true, true},
           OwnCase{"small", true, true},
           OwnCase{"js", true, true},
           OwnCase{"css", true, true},
           OwnCase{"images", true, true},
           OwnCase{"index.html", false, true},
           OwnCase{"index-2.html", false, true},
           OwnCase{"index-10.html", false, true},
           OwnCase{"lumetry.toml", false, true},
           OwnCase{".lumetry-lock", true, true},
           OwnCase{".lumetry-texts.tsv", false, true},
           OwnCase{"medium", false, false},
           OwnCase{"Medium", true, false},
           OwnCase{"index.html", true, true},  // it would stand where the page goes
           OwnCase{"index-1.html", false, false},
           OwnCase{"index-02.html", false, false},
           OwnCase{"index-.html", false, false},
           OwnCase{"index-2x.html", false, false},
           OwnCase{"index.htm", false, false},
           OwnCase{"Index.html", false, false},
           OwnCase{"myindex.html", false, false},
       }) {
    EXPECT_EQ(IsOwnOutputName(c.name, c.isFolder), c.ours)
        << c.name << (c.isFolder ? " (folder)" : " (file)");
  }
}

TEST(AlbumWalk, OurOutputsAreNeitherAlbumsNorPhotos) {
  TempDir top;
  for (std::string_view at : {"", "album/"}) {
    const std::string folder(at);
    MakeTree(top, {folder + "p.jpg", folder + "index.html", folder + "index-2.html",
                   folder + "lumetry.toml", folder + ".lumetry-copies.tsv", folder + "medium/p.jpg",
                   folder + "small/p.jpg", folder + "js/lightbox.js", folder + "css/lightbox.css",
                   folder + "images/next.png"});
  }
  // The user's own: a file named like our folders. A folder named like our page is left out: it
  // would stand where the page goes.
  MakeTree(top, {"mine/small", "mine/index.html/inside.jpg"});

  auto walk = WalkAlbums(top.path(), {.fileFilter = "*"});
  ASSERT_TRUE(walk) << walk.error().Message();
  EXPECT_EQ(Describe(*walk), (Lines{
                                 ".: p.jpg (3) -> album -> mine",
                                 "album: p.jpg (1)",
                                 "mine: small (1)",
                             }));
}

// Symbolic links and POSIX permissions, which the Windows build's test machine (Wine) does not
// show as Windows would.
#ifndef _WIN32
TEST(AlbumWalk, LinksToFoldersAreFollowedOnlyWhenAsked) {
  TempDir top, elsewhere;
  MakeTree(top, {"real/r.jpg"});
  MakeTree(elsewhere, {"o.jpg", "medium/o.jpg"});
  fs::create_directory_symlink("real", top / "linked");
  fs::create_directory_symlink(elsewhere.path(), top / "outside");
  fs::create_symlink("real/r.jpg", top / "photo.jpg");  // a link to a photo is a photo
  fs::create_symlink("nowhere.jpg", top / "gone.jpg");
  fs::create_directory_symlink("real", top / ".hidden");

  // Followed, "linked" comes before "real" and takes the folder: one folder is one album.
  const std::string& at = top.path();
  struct Case {
    bool follow;
    Lines albums;
    Lines problems;
  };
  for (const Case& c : {
           Case{false, {".: photo.jpg (2) -> real", "real: r.jpg (1)"}, {}},
           Case{
               true,
               {".: photo.jpg (3) -> linked -> outside", "linked: r.jpg (1)", "outside: o.jpg (1)"},
               {at + "/real: not followed: it leads to " + at + "/linked, walked already"}},
       }) {
    auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg", .followLinks = c.follow});
    ASSERT_TRUE(walk) << walk.error().Message();
    EXPECT_EQ(Describe(*walk), c.albums) << "followLinks " << c.follow;
    EXPECT_EQ(Messages(walk->problems), c.problems) << "followLinks " << c.follow;
  }
}

TEST(AlbumWalk, LinkLoopIsAProblemAndTheWalkGoesOn) {
  TempDir top;
  MakeTree(top, {"a/p.jpg", "a/b/q.jpg", "c/r.jpg"});
  // Resolved from "a", this leads to the top; "here" leads to a/b itself, and "top" reaches the
  // top by its full path.
  fs::create_directory_symlink("..", top / "a/up");
  fs::create_directory_symlink(".", top / "a/b/here");
  fs::create_directory_symlink(top.path(), top / "a/b/top");
  fs::create_directory_symlink("../../c", top / "a/b/sideways");  // no loop, but c's twin

  auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg", .followLinks = true});
  ASSERT_TRUE(walk) << walk.error().Message();
  // The walk goes down into "a" before it comes to "c", so "sideways" takes that folder first and
  // the top loses "c" as a child. Its photo still counts once in the top's 3.
  EXPECT_EQ(Describe(*walk), (Lines{
                                 ".: (3) -> a",
                                 "a: p.jpg (3) -> a/b",
                                 "a/b: q.jpg (2) -> a/b/sideways",
                                 "a/b/sideways: r.jpg (1)",
                             }));
  const std::string& at = top.path();
  // The problems follow the same depth-first order: those inside a/b, then a/up, then c.
  EXPECT_EQ(Messages(walk->problems),
            (Lines{
                at + "/a/b/here: not followed: it leads back to " + at + "/a/b, a folder it is in",
                at + "/a/b/top: not followed: it leads back to " + at + ", a folder it is in",
                at + "/a/up: not followed: it leads back to " + at + ", a folder it is in",
                at + "/c: not followed: it leads to " + at + "/a/b/sideways, walked already",
            }));

  // Not followed, the links are not looked into at all.
  walk = WalkAlbums(top.path() + "//", {.fileFilter = "*.jpg"});
  ASSERT_TRUE(walk);
  // The four are the top, a, a/b and c, which now appears under its own path. The extra slashes
  // after the top's path change nothing.
  EXPECT_EQ(walk->albums.size(), 4u);
  EXPECT_TRUE(walk->problems.empty());
}

// A link to a folder that holds the top (the system's root, the top's parent) would walk the
// whole system, the tree among it: it is named and left out like a loop.
TEST(AlbumWalk, ALinkToAFolderAboveTheTopIsALoop) {
  TempDir top;
  MakeTree(top, {"a/p.jpg"});
  fs::create_directory_symlink("/", top / "a/root");
  fs::create_directory_symlink("../..", top / "a/up");
  fs::create_directory_symlink(fs::canonical(top.path()).parent_path(), top / "parent");

  auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg", .followLinks = true});
  ASSERT_TRUE(walk) << walk.error().Message();
  EXPECT_EQ(Describe(*walk), (Lines{".: (1) -> a", "a: p.jpg (1)"}));
  const std::string& at = top.path();
  const std::string parent = fs::canonical(top.path()).parent_path().string();
  const std::string holds = ", a folder that holds the gallery";
  EXPECT_EQ(Messages(walk->problems),
            (Lines{
                at + "/a/root: not followed: it leads to /" + holds,
                at + "/a/up: not followed: it leads to " + parent + holds,
                at + "/parent: not followed: it leads to " + parent + holds,
            }));
}

// The walk of `top` over *.jpg: its albums (Describe), an empty line, and its problems
// (Messages), a line each; or the walk's error.
std::string WalkText(const std::string& top) {
  auto walk = WalkAlbums(top, {.fileFilter = "*.jpg"});
  if (!walk) return "error: " + walk.error().Message() + "\n";
  std::string text;
  for (const std::string& line : Describe(*walk)) text += line + "\n";
  text += "\n";
  for (const std::string& line : Messages(walk->problems)) text += line + "\n";
  return text;
}

// The lines of `text`, each ended by '\n'.
Lines SplitLines(const std::string& text) {
  Lines lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// What `work` returns, done in a child process that has become nobody (uid and gid 65534, no
// other groups) and can read `top`; nothing where it cannot be both. A check that fails in the
// child (its message is in the test's output), or a crash there, fails the test.
std::optional<std::string> AsNobody(const std::string& top,
                                    const std::function<std::string()>& work) {
  constexpr uid_t kNobody = 65534;
  constexpr int kCannotDrop = 2, kCannotReach = 3;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
        setuid(0) == 0) {
      _exit(kCannotDrop);
    }
    if (access(top.c_str(), R_OK | X_OK) != 0) _exit(kCannotReach);
    const std::string text = work();
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t wrote = write(pipeFds[1], text.data() + at, text.size() - at);
      if (wrote <= 0) _exit(1);
      at += static_cast<std::size_t>(wrote);
    }
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; child > 0 && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return std::nullopt;
  if (WIFEXITED(status) &&
      (WEXITSTATUS(status) == kCannotDrop || WEXITSTATUS(status) == kCannotReach)) {
    return std::nullopt;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child, as nobody, failed a check or crashed (wait status " << status << ")";
  return text;
}

TEST(AlbumWalk, UnreadableFolderIsAProblemAndItsSiblingsAreWalked) {
  TempDir top;
  MakeTree(top, {"a/p.jpg", "b/locked/q.jpg", "b/r.jpg", "c/s.jpg"});
  const bool root = geteuid() == 0;
  if (root) {
    // Root reads every folder: the walk is nobody's, who may enter every folder here but one.
    fs::permissions(top.path(), fs::perms(0755));
    for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0755));
    }
  }
  ASSERT_EQ(chmod((top / "b/locked").c_str(), 0), 0);

  const auto walked =
      root ? AsNobody(top.path(), [&] { return WalkText(top.path()); }) : WalkText(top.path());
  if (!walked) {
    GTEST_SKIP() << "root reads every folder, and cannot walk " << top.path() << " as nobody";
  }
  const std::size_t split = walked->find("\n\n");
  ASSERT_NE(split, std::string::npos) << *walked;
  EXPECT_EQ(SplitLines(walked->substr(0, split + 1)),
            (Lines{".: (3) -> a -> b -> c", "a: p.jpg (1)", "b: r.jpg (1)", "c: s.jpg (1)"}));
  EXPECT_EQ(SplitLines(walked->substr(split + 2)),
            (Lines{top / "b/locked" + ": cannot read the folder: Permission denied"}));
}
#endif

TEST(AlbumWalk, HostileNamesAreJustNames) {
  TempDir top;
  std::vector<std::string> names = {"a b",
                                    "#1",
                                    "100%",
                                    "Tom & Jerry",
                                    "it's",
                                    "\xC3\xA9t\xC3\xA9",
                                    "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x85"};
#ifndef _WIN32
  // Names Windows takes no folder under.
  names.insert(names.end(), {"\"quoted\"", "<b>", "line\nbreak"});
#endif
  for (const std::string& name : names) MakeTree(top, {name + "/" + name + ".jpg"});

  auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg"});
  ASSERT_TRUE(walk) << walk.error().Message();
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(walk->albums.size(), names.size() + 1);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const AlbumFolder& album = walk->albums[i + 1];
    EXPECT_EQ(album.path, sorted[i]);
    EXPECT_EQ(album.photos, (std::vector<std::string>{sorted[i] + ".jpg"}));
  }
  EXPECT_EQ(walk->albums[0].photoCount, static_cast<int>(names.size()));
}

#ifdef _WIN32
// A folder named as a device opens the device, not the folder: it is named with the reason, and
// the walk goes on.
TEST(AlbumWalk, AFolderNamedAsADeviceIsAProblemWithItsReason) {
  TempDir top;
  MakeTree(top, {"Lake/p.jpg"});
  // Only the long form makes such a folder, as another system sharing the disk can.
  const std::wstring con = L"\\\\?\\" + testing::NativePath(top / "CON").make_preferred().wstring();
  ASSERT_TRUE(CreateDirectoryW(con.c_str(), nullptr));
  auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg"});
  ASSERT_TRUE(walk) << walk.error().Message();
  EXPECT_EQ(Describe(*walk), (Lines{".: (1) -> Lake", "Lake: p.jpg (1)"}));
  EXPECT_EQ(
      Messages(walk->problems),
      (Lines{top / "CON" + ": cannot read the folder: Windows keeps the name CON for a device"}));
  RemoveDirectoryW(con.c_str());
}
#endif

// A folder deeper than any library goes is named and left out with all below it; the folders
// at the deepest depth taken are albums like any other.
TEST(AlbumWalk, AFolderTooDeepIsAProblemAndLeftOut) {
  TempDir top;
  std::string deepest;  // kMaxAlbumDepth folders down
  for (std::size_t depth = 0; depth < kMaxAlbumDepth; ++depth) deepest += "d/";
  MakeTree(top, {deepest + "p.jpg", deepest + "d/q.jpg", deepest + "d/d/r.jpg", deepest + "e/s.jpg",
                 deepest + "f/"});
  auto walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg"});
  ASSERT_TRUE(walk) << walk.error().Message();
  ASSERT_EQ(walk->albums.size(), kMaxAlbumDepth + 1);
  EXPECT_EQ(walk->albums.back().path + "/", deepest);
  EXPECT_EQ(walk->albums.back().photos, (std::vector<std::string>{"p.jpg"}));
  EXPECT_EQ(walk->albums[0].photoCount, 1);
  EXPECT_EQ(Messages(walk->problems),
            (Lines{top / deepest + "d: deeper than 256 folders; left out",
                   top / deepest + "e: deeper than 256 folders; left out",
                   top / deepest + "f: deeper than 256 folders; left out"}));
}

TEST(AlbumWalk, RefusesABlankFilterAnUnreadableTopAndAStop) {
  TempDir top;
  MakeTree(top, {"file", "a/p.jpg"});

  auto walk = WalkAlbums(top.path(), {.fileFilter = "  "});
  ASSERT_FALSE(walk);
  EXPECT_EQ(walk.error().kind, ErrorKind::kBlankFilter);
  EXPECT_EQ(walk.error().Message(), kBlankFilterMessage);

  // A missing folder and a plain file fail with the same words; the cause differs between them, so
  // it just has to be there.
  for (const std::string& path : {top / "missing", top / "file"}) {
    walk = WalkAlbums(path, {.fileFilter = "*.jpg"});
    ASSERT_FALSE(walk);
    EXPECT_EQ(walk.error().path, path);
    EXPECT_EQ(walk.error().what, "cannot read the folder");
    EXPECT_FALSE(walk.error().cause.empty());
  }

  std::stop_source stop;
  // Stopping before the walk begins keeps the test free of timing. A stopped walk gives an error,
  // not the albums found so far.
  stop.request_stop();
  walk = WalkAlbums(top.path(), {.fileFilter = "*.jpg"}, stop.get_token());
  ASSERT_FALSE(walk);
  EXPECT_EQ(walk.error().kind, ErrorKind::kCancelled);
}

}  // namespace
}  // namespace lumetry
