// What a run writes stays inside the gallery and stays known: linked copy folders and records are
// refused, a linked photo is followed to its file, empty files where copies belong are made
// again, and file systems that refuse hard links or appending still lose no copy's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "base/system_calls.h"
#include "gallery/copy_record.h"
#include "gallery/run.h"
#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CornerPhoto;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

void WritePhoto(const std::string& path, int width, int height) {
  const auto bytes = CornerPhoto(width, height);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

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

}  // namespace
}  // namespace lumetry
