// What a run writes stays inside the gallery and stays known: linked copy folders and records are
// refused, a linked photo is followed to its file, empty files where copies belong are made
// again, and file systems that refuse hard links or appending still lose no copy's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_identity.h"
#include "gallery/run/run.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/own_files.h"
#include "imaging/image.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testing::WritePhoto;

// Every file under `folder`, with its bytes, following no link.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) {
      files[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[entry.path().string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// A gallery beside a folder that is not part of it, which no run may change.
class Gallery {
 public:
  Gallery() {
    fs::create_directory(root / "gallery");
    fs::create_directory(root / "elsewhere");
    WriteFile(outside("notes.txt"), "somebody's notes\n");
    WriteFile(outside(".lumetry-1-Ab12Cd"), "named like our temporary files\n");
    WriteFile(outside("a.jpg"), "a file named like a copy\n");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WritePhoto(photo(name), 640, 480);
    request.settings = GallerySettings::StartValues();
    request.settings.sourceDirectory = root / "gallery";
    request.jobs = 2;
  }

  std::string folder() const { return root / "gallery"; }
  std::string photo(std::string_view name) const { return root / ("gallery/" + std::string(name)); }
  std::string outside(std::string_view name) const {
    return root / ("elsewhere/" + std::string(name));
  }

  RunResult Run(UpdateOptions update = {}) {
    request.update = update;
    RunObserver quiet;
    return ProcessGallery(request, quiet);
  }

  // The first line of the plan a dry run of --update gives.
  std::string Plan() {
    const RunResult planned = Run({.remakeChanged = true, .dryRun = true});
    return planned.report.substr(0, planned.report.find("\r\n"));
  }

  TempDir root;
  RunRequest request;
};

TEST(InsideGallery, ALinkedCopyFolderIsRefusedAndNothingOutsideChanges) {
  for (const char* folder : {"medium", "small"}) {
    Gallery gallery;
    fs::create_directory_symlink(gallery.root / "elsewhere", gallery.photo(folder));
    const auto before = Tree(gallery.root / "elsewhere");
    for (const UpdateOptions update :
         {UpdateOptions{}, UpdateOptions{.remakeChanged = true, .prune = true},
          UpdateOptions{.remakeChanged = true, .dryRun = true}}) {
      const RunResult result = gallery.Run(update);
      EXPECT_EQ(result.end, RunEnd::kScanFailed) << folder;
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->Message(), gallery.photo(folder) +
                                             ": not used: it is a link, and copies stay inside the "
                                             "gallery");
    }
    EXPECT_EQ(Tree(gallery.root / "elsewhere"), before) << folder;
    EXPECT_FALSE(fs::exists(gallery.photo("index.html")));
  }
}

TEST(InsideGallery, ALinkedRecordIsSetAsideAndTheFileItLeadsToIsNeverWritten) {
  Gallery gallery;
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  const std::string record = gallery.photo(kCopyRecordName);
  fs::rename(record, gallery.outside("record.tsv"));
  fs::create_symlink(gallery.outside("record.tsv"), record);
  const auto before = Tree(gallery.root / "elsewhere");

  gallery.request.settings.mediumWidth = 600;
  const RunResult result = gallery.Run({.remakeChanged = true});
  ASSERT_EQ(result.end, RunEnd::kPageWritten) << result.report;
  EXPECT_NE(result.report.find("Record of copies:\r\n   " + record +
                               ": the record of copies is a link, not one of ours; set aside as "
                               ".lumetry-copies-set-aside.tsv, every copy kept\r\n"),
            std::string::npos)
      << result.report;
  EXPECT_EQ(Tree(gallery.root / "elsewhere"), before);
  EXPECT_TRUE(fs::is_symlink(gallery.photo(kSetAsideRecordName)));
  EXPECT_FALSE(fs::is_symlink(record));
}

TEST(InsideGallery, ALinkedPhotoIsTheFileItLeadsTo) {
  Gallery gallery;
  WritePhoto(gallery.outside("real.jpg"), 800, 600);
  fs::remove(gallery.photo("a.jpg"));
  fs::create_symlink(gallery.outside("real.jpg"), gallery.photo("a.jpg"));
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  EXPECT_EQ(gallery.Plan(), "Plan: 0 new, 0 to remake, 3 unchanged, 0 orphaned");

  // The file behind the link is replaced: the link itself is as it was.
  WritePhoto(gallery.outside("new.jpg"), 600, 800);
  fs::rename(gallery.outside("new.jpg"), gallery.outside("real.jpg"));
  EXPECT_EQ(gallery.Plan(), "Plan: 0 new, 1 to remake, 2 unchanged, 0 orphaned");
  const RunResult updated = gallery.Run({.remakeChanged = true});
  EXPECT_NE(updated.report.find("   a.jpg: to remake: photo changed\r\n"), std::string::npos)
      << updated.report;
  const auto copy = imaging::LoadImage(CopyPath(gallery.folder(), CopyKind::kMedium, "a.jpg"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::pair(copy->width, copy->height), std::pair(375, 500));
}

TEST(InsideGallery, AnEmptyFileWhereACopyBelongsIsMadeAgainAndReported) {
  Gallery gallery;
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  const std::string folder = gallery.folder();
  // One of ours cut to nothing, and an empty file the record never knew (the placeholder a
  // killed run leaves where there are no hard links).
  fs::resize_file(CopyPath(folder, CopyKind::kMedium, "a.jpg"), 0);
  fs::remove(CopyPath(folder, CopyKind::kSmall, "b.jpg"));
  WriteFile(CopyPath(folder, CopyKind::kSmall, "b.jpg"), "");
  EXPECT_EQ(gallery.Plan(), "Plan: 0 new, 2 to remake, 1 unchanged, 0 orphaned");

  const RunResult result = gallery.Run();  // no --update: every run does this
  ASSERT_EQ(result.end, RunEnd::kPageWritten) << result.report;
  EXPECT_NE(result.report.find("Empty copies made again:\r\n   medium/a.jpg\r\n   small/b.jpg\r\n"),
            std::string::npos)
      << result.report;
  for (const auto& [kind, name] :
       {std::pair(CopyKind::kMedium, "a.jpg"), std::pair(CopyKind::kSmall, "b.jpg")}) {
    EXPECT_TRUE(imaging::LoadImage(CopyPath(folder, kind, name))) << name;
  }
  EXPECT_EQ(gallery.Plan(), "Plan: 0 new, 0 to remake, 3 unchanged, 0 orphaned");
}

// File systems without hard links or a no-replace rename (FUSE, some network shares), where the
// record also cannot be appended to in the usual way.
struct SeamCase {
  const char* name;
  int appendOpenError;        // what opening the record for appending says, 0 for nothing
  bool appendOpenOnly;        // only when opened with O_APPEND; otherwise every open for writing
  bool finalRecordFails;      // the rewrite at the end fails, as when the run is killed before it
  const char* recordProblem;  // the report's line about the record, "" for none
};

const SeamCase kSeamCases[] = {
    {"AppendRefusedThenKilled", EPERM, true, true, ""},
    {"RecordUnwritableMidRun", EACCES, false, false,
     ": cannot add to the record of copies: Permission denied"},
};

struct SeamState {
  const SeamCase* current = nullptr;
  int recordRenames = 0;
} seam;

bool IsRecord(const char* path) {
  return std::string_view(path).ends_with("/" + std::string(kCopyRecordName));
}

const FileSystemCalls kNoLinks{
    .mkostemp = [](char* pattern, int flags) { return RealSystemCalls().mkostemp(pattern, flags); },
    .open =
        [](const char* path, int flags, mode_t mode) {
          const bool appending = (flags & O_APPEND) != 0;
          if (IsRecord(path) && (flags & O_WRONLY) && seam.current->appendOpenError &&
              (appending || !seam.current->appendOpenOnly)) {
            errno = seam.current->appendOpenError;
            return -1;
          }
          return RealSystemCalls().open(path, flags, mode);
        },
    .write = [](int fd, const void* data,
                std::size_t size) { return RealSystemCalls().write(fd, data, size); },
    .read = [](int fd, void* data,
               std::size_t size) { return RealSystemCalls().read(fd, data, size); },
    .fstat = [](int fd, FileInfo* info) { return RealSystemCalls().fstat(fd, info); },
    .fdatasync = [](int fd) { return RealSystemCalls().fdatasync(fd); },
    .fchmod = [](int fd, mode_t mode) { return RealSystemCalls().fchmod(fd, mode); },
    .close = [](int fd) { return RealSystemCalls().close(fd); },
    .link =
        [](const char*, const char*) {
          errno = EPERM;
          return -1;
        },
    .renameNoReplace =
        [](const char*, const char*) {
          errno = EINVAL;
          return -1;
        },
    .rename =
        [](const char* from, const char* to) {
          if (IsRecord(to) && seam.current->finalRecordFails && ++seam.recordRenames > 1) {
            errno = EIO;
            return -1;
          }
          return RealSystemCalls().rename(from, to);
        },
    .unlink = [](const char* path) { return RealSystemCalls().unlink(path); },
    .flock = [](int fd, int operation) { return RealSystemCalls().flock(fd, operation); },
};

class WithoutHardLinks : public ::testing::TestWithParam<SeamCase> {};

TEST_P(WithoutHardLinks, EveryPlacedCopyKeepsItsLine) {
  const SeamCase& c = GetParam();
  Gallery gallery;
  seam = {&c, 0};
  RunResult result;
  {
    const ScopedSystemCalls scoped(kNoLinks);
    result = gallery.Run();
  }
  ASSERT_EQ(result.end, RunEnd::kPageWritten) << result.report;
  const std::string record = gallery.photo(kCopyRecordName);
  if (*c.recordProblem) {
    EXPECT_NE(result.report.find("Record of copies:\r\n   " + record + c.recordProblem),
              std::string::npos)
        << result.report;
  } else {
    EXPECT_EQ(result.report.find(std::string("cannot add to the record")), std::string::npos)
        << result.report;
  }
  // No placeholder stayed, and the record on disk, as the run left it, knows every copy.
  const LoadedRecord loaded = ReadCopyRecord(gallery.folder());
  ASSERT_FALSE(loaded.problem) << loaded.problem->Message();
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    for (const CopyKind kind : kCopyKinds) {
      const std::string copy = CopyPath(gallery.folder(), kind, name);
      const auto stamp = StampOf(copy);
      ASSERT_TRUE(stamp && stamp->size > 0) << copy;
      EXPECT_TRUE(loaded.record.Find(kind, name, *stamp)) << copy;
    }
  }
  EXPECT_EQ(gallery.Plan(), "Plan: 0 new, 0 to remake, 3 unchanged, 0 orphaned");
}

INSTANTIATE_TEST_SUITE_P(InsideGallery, WithoutHardLinks, ::testing::ValuesIn(kSeamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InsideGallery, AnAdoptionTheRecordCouldNotTakeIsNotReportedAsOne) {
  Gallery gallery;
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  fs::remove(gallery.photo(kCopyRecordName));  // every copy is now one the record does not know
  static const SeamCase full{"RecordCannotBeWritten", 0, false, false, ""};
  seam = {&full, 0};
  FileSystemCalls calls = RealSystemCalls();
  calls.rename = [](const char* from, const char* to) {
    if (IsRecord(to)) {
      errno = ENOSPC;
      return -1;
    }
    return RealSystemCalls().rename(from, to);
  };
  RunResult result;
  {
    const ScopedSystemCalls scoped(calls);
    result = gallery.Run({.remakeChanged = true, .adopt = true});
  }
  EXPECT_NE(result.report.find("0 orphaned, 6 kept\r\n"), std::string::npos) << result.report;
  EXPECT_EQ(result.report.find(": adopted\r\n"), std::string::npos) << result.report;
  EXPECT_NE(result.report.find("   medium/a.jpg: kept: not made by this gallery's record; not "
                               "adopted, since the record could not be written\r\n"),
            std::string::npos)
      << result.report;
  EXPECT_NE(result.report.find("cannot give the file its name: No space left on device"),
            std::string::npos)
      << result.report;
}

// A site built apart from a tree of two albums (the top's and sub/'s), beside a gallery made in
// place elsewhere, which no run of the site may change: a folder of the site may have become a
// link to it, a line of the site's list of albums may name it.
class SiteBeside {
 public:
  SiteBeside() {
    fs::create_directories(root / "tree/sub");
    fs::create_directory(root / "other");
    WritePhoto(root / "tree/a.jpg", 640, 480);
    WritePhoto(root / "tree/sub/b.jpg", 480, 640);
    WritePhoto(root / "other/g.jpg", 640, 480);
    RunRequest inPlace;
    inPlace.settings = GallerySettings::StartValues();
    inPlace.settings.sourceDirectory = other();
    RunObserver quiet;
    EXPECT_EQ(ProcessGallery(inPlace, quiet).end, RunEnd::kPageWritten);
    request.settings = GallerySettings::StartValues();
    request.settings.sourceDirectory = root / "tree";
    request.settings.recursive = true;
    request.site = site();
    request.jobs = 2;
    EXPECT_EQ(Run().end, RunEnd::kPageWritten);
  }

  std::string site() const { return root / "site"; }
  std::string other() const { return root / "other"; }

  RunResult Run(UpdateOptions update = {}) {
    request.update = update;
    RunObserver quiet;
    return ProcessGallery(request, quiet);
  }

  // The site's album sub/ is now a link to the other gallery.
  void LinkSub() {
    fs::remove_all(site() + "/sub");
    fs::create_directory_symlink(other(), site() + "/sub");
  }

  TempDir root;
  RunRequest request;
};

std::vector<std::string> Messages(const std::vector<Error>& problems) {
  std::vector<std::string> messages;
  for (const Error& problem : problems) messages.push_back(problem.Message());
  return messages;
}

// A prune takes what the site holds of an album whose photo folder is gone by what the album's
// record names: only from the site's own folders, never from one a link or a line of the list
// leads to, which is named and left alone.
TEST(InsideSite, APruneRemovesNothingOfAGalleryALinkOrTheAlbumListLeadsTo) {
  const std::string linked =
      ": not used: it is a link, and the albums' files stay inside the gallery";
  const std::string outside = ": not used: it is not a path inside the gallery";
  struct Case {
    const char* name;
    bool linkSub;
    std::vector<std::string> listed;  // lines added to the album list
  };
  for (const Case& c : {Case{"LinkedFolder", true, {}},
                        Case{"ListedOutside", false, {"../other", "", "sub/../../other"}}}) {
    SCOPED_TRACE(c.name);
    SiteBeside beside;
    if (c.linkSub) beside.LinkSub();
    fs::remove_all(beside.root / "tree/sub");
    std::vector<std::string> listed = c.listed;
    std::vector<std::string> refused;
    if (c.linkSub) refused.push_back(beside.site() + "/sub" + linked);
    for (std::string& line : listed) {
      if (line.empty()) line = beside.other();  // an absolute path
      refused.push_back((IsAbsolutePath(line) ? line : beside.site() + "/" + line) + outside);
      std::ofstream(beside.site() + "/.lumetry-albums.txt", std::ios::app) << line << '\n';
    }
    const auto before = Tree(beside.other());

    const RunResult planned = beside.Run({.remakeChanged = true, .prune = true, .dryRun = true});
    EXPECT_EQ(planned.end, RunEnd::kPlanned);
    EXPECT_EQ(Messages(planned.folderProblems), refused);
    const bool listsSub = !c.linkSub;  // a gone album the site holds as its own
    EXPECT_EQ(planned.report.find("Albums a run removes") != std::string::npos, listsSub)
        << planned.report;

    const RunResult pruned = beside.Run({.remakeChanged = true, .prune = true});
    ASSERT_EQ(pruned.end, RunEnd::kPageWritten) << pruned.report;
    EXPECT_EQ(Messages(pruned.folderProblems), refused);
    std::string named = "Folders left out:\r\n";
    for (const std::string& message : refused) named += "   " + message + "\r\n";
    EXPECT_NE(pruned.report.find(named), std::string::npos) << pruned.report;
    EXPECT_EQ(pruned.albumsRemoved,
              listsSub ? std::vector<std::string>{"sub"} : std::vector<std::string>{});
    EXPECT_EQ(Tree(beside.other()), before);
    // Left out of the list: a later run names it no more.
    EXPECT_EQ(ReadFile(beside.site() + "/.lumetry-albums.txt"), "lumetry-albums 2\n\n");
    EXPECT_TRUE(beside.Run({.remakeChanged = true, .prune = true}).folderProblems.empty());
    EXPECT_EQ(Tree(beside.other()), before);
  }
}

// The copies of an album whose photo folder is gone go only from its own copy folders: one that
// became a link keeps what it leads to, and is named.
TEST(InsideSite, AGoneAlbumLosesNoCopyThroughALinkedCopyFolder) {
  SiteBeside beside;
  fs::rename(beside.site() + "/sub/medium", beside.other() + "/theirs");  // stamps kept
  fs::create_directory_symlink(beside.other() + "/theirs", beside.site() + "/sub/medium");
  fs::remove_all(beside.root / "tree/sub");
  const auto before = Tree(beside.other());

  const RunResult pruned = beside.Run({.remakeChanged = true, .prune = true});
  ASSERT_EQ(pruned.end, RunEnd::kPageWritten) << pruned.report;
  EXPECT_EQ(pruned.albumsRemoved, std::vector<std::string>{"sub"});
  EXPECT_EQ(Tree(beside.other()), before);
  EXPECT_FALSE(fs::exists(beside.site() + "/sub/small/b.jpg"));
  EXPECT_NE(pruned.report.find("   " + beside.site() +
                               "/sub/medium: not used: it is a link, and copies stay inside the "
                               "gallery\r\n"),
            std::string::npos)
      << pruned.report;
}

// An album whose folder of the site became a link is not written through it, nor planned: the
// run names the link and writes no page.
TEST(InsideSite, ARunThroughALinkedFolderOfTheSiteWritesNothingThere) {
  SiteBeside beside;
  beside.LinkSub();
  const auto before = Tree(beside.other());
  const auto page = ReadFile(beside.site() + "/index.html");
  for (const UpdateOptions update :
       {UpdateOptions{}, UpdateOptions{.remakeChanged = true, .prune = true},
        UpdateOptions{.remakeChanged = true, .dryRun = true}}) {
    const RunResult result = beside.Run(update);
    EXPECT_EQ(result.end, RunEnd::kScanFailed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->Message(),
              beside.site() +
                  "/sub: not used: it is a link, and the albums' files stay inside the gallery");
  }
  EXPECT_EQ(Tree(beside.other()), before);
  EXPECT_EQ(ReadFile(beside.site() + "/index.html"), page);
}

// A prune removes orphaned copies from the gallery's own copy folders only: in an album that no
// longer holds photos of its own (so makes no copies) a copy folder that became a link keeps
// what it leads to, and is named.
TEST(InsideGallery, APruneRemovesNoOrphanThroughALinkedCopyFolder) {
  TempDir root;
  fs::create_directories(root / "tree/a/b");
  fs::create_directory(root / "elsewhere");
  WritePhoto(root / "tree/a/x.jpg", 640, 480);
  WritePhoto(root / "tree/a/b/y.jpg", 640, 480);
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = root / "tree";
  request.settings.recursive = true;
  RunObserver quiet;
  ASSERT_EQ(ProcessGallery(request, quiet).end, RunEnd::kPageWritten);
  fs::remove(root / "tree/a/x.jpg");
  fs::rename(root / "tree/a/medium", root / "elsewhere/medium");  // the copy keeps its stamp
  fs::create_directory_symlink(root / "elsewhere/medium", root / "tree/a/medium");
  const auto before = Tree(root / "elsewhere");

  request.update = {.remakeChanged = true, .prune = true};
  const RunResult pruned = ProcessGallery(request, quiet);
  ASSERT_EQ(pruned.end, RunEnd::kPageWritten) << pruned.report;
  EXPECT_EQ(Tree(root / "elsewhere"), before);
  EXPECT_FALSE(fs::exists(root / "tree/a/small/x.jpg"));
  EXPECT_NE(pruned.report.find("   " + root / "tree/a/medium" +
                               ": not used: it is a link, and copies stay inside the gallery\r\n"),
            std::string::npos)
      << pruned.report;
}

// A record is a file in a folder others may write to: a line naming a file outside its gallery,
// by ".." or by an absolute path, removes nothing there, neither as an orphaned copy a prune
// removes nor as a file of an album whose photo folder is gone.
TEST(InsideSite, ARecordNamingAFileOutsideItsGalleryRemovesNothing) {
  SiteBeside beside;
  fs::create_directory(beside.root / "elsewhere");
  const std::string target = beside.root / "elsewhere/x.jpg";
  WritePhoto(target, 320, 240);
  const auto hash = IdentifyPhoto(target);
  ASSERT_TRUE(hash);
  // Each gallery's record names the file as a copy and as a photo placed beside the page.
  for (const auto& [folder, up] : {std::pair(beside.other(), std::string("../../")),
                                   std::pair(beside.site() + "/sub", std::string("../../../"))}) {
    std::vector<CopyEntry> entries;
    for (const std::string& name :
         {up + "elsewhere/x.jpg", up.substr(3) + "elsewhere/x.jpg", target}) {
      for (const CopyKind kind : kCopyKinds) {
        CopyEntry entry;
        entry.kind = kind;
        entry.name = name;
        entry.photo = *StampOf(target);
        entry.photoHash = hash->hash;
        entry.shape = {500, 95, Turn::kNone, false};
        entry.maker = "lumetry";
        entry.copy = *StampOf(target);
        entries.push_back(entry);
      }
    }
    ASSERT_TRUE(WriteCopyRecord(folder, RecordText(entries)));
  }
  fs::remove_all(beside.root / "tree/sub");
  const auto before = Tree(beside.root / "elsewhere");

  RunRequest inPlace;
  inPlace.settings = GallerySettings::StartValues();
  inPlace.settings.sourceDirectory = beside.other();
  inPlace.update = {.remakeChanged = true, .prune = true};
  RunObserver quiet;
  const RunResult other = ProcessGallery(inPlace, quiet);
  EXPECT_EQ(other.end, RunEnd::kPageWritten) << other.report;
  EXPECT_NE(other.report.find("the record of copies is damaged (line 2); set aside"),
            std::string::npos)
      << other.report;
  const RunResult pruned = beside.Run({.remakeChanged = true, .prune = true});
  EXPECT_EQ(pruned.end, RunEnd::kPageWritten) << pruned.report;
  EXPECT_EQ(pruned.albumsRemoved, std::vector<std::string>{"sub"});
  EXPECT_EQ(Tree(beside.root / "elsewhere"), before);
}

}  // namespace
}  // namespace lumetry
