// The crash-safe writers under failing system calls, and the lock a run holds on its gallery. Each
// case makes chosen calls fail through the SystemCalls() table (the others run for real, in a fresh
// folder) and checks the outcome, the target, and that no temporary file and no descriptor is left
// behind.
#include "base/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_lock.h"
#include "base/system_calls.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

enum class Call {
  kCreate,
  kOpen,
  kWrite,
  kFdatasync,
  kFchmod,
  kClose,
  kLink,
  kRenameNoReplace,
  kRename
};
constexpr std::size_t kCallKinds = static_cast<std::size_t>(Call::kRename) + 1;

// Besides an errno, a fault can be one of these, for the calls they name.
constexpr int kShortWrite = -1;    // write: writes 3 bytes at most
constexpr int kWriteNothing = -2;  // write: returns 0
constexpr int kAppears =
    -3;  // link, renameNoReplace, open: another program creates the target first
constexpr int kModeFixed = -4;  // fchmod: sets the mode, then says EPERM, as FAT can

constexpr int kAlways = 1 << 20;

struct Fault {
  Call call;
  int error;      // errno, or one of the above
  int after = 0;  // calls of this kind let through first
  int times = kAlways;
};

constexpr std::string_view kTheirBytes = "another program's file";

// The faults of the running case; plain globals, since the table holds plain function pointers.
std::vector<Fault> plan;
std::array<int, kCallKinds> seen;
std::string namedBy;  // the call that gave the file its name

// The fault that applies to this call, or none.
const Fault* Planned(Call call) {
  const int n = seen[static_cast<std::size_t>(call)]++;
  for (const Fault& fault : plan) {
    if (fault.call == call && n >= fault.after && n - fault.after < fault.times) return &fault;
  }
  return nullptr;
}

// True, with errno set, when the call must fail; lets another program create `target` first
// when that is planned.
bool Fails(Call call, const char* target = nullptr) {
  const Fault* fault = Planned(call);
  if (!fault) return false;
  if (fault->error == kAppears) {
    WriteFile(target, kTheirBytes);
    return false;
  }
  errno = fault->error;
  return true;
}

int Named(int result, const char* call) {
  if (result == 0) namedBy = call;
  return result;
}

const FileSystemCalls& Real() { return RealSystemCalls(); }

const FileSystemCalls kFaultyCalls{
    .mkostemp =
        [](char* pattern, int flags) {
          return Fails(Call::kCreate) ? -1 : Real().mkostemp(pattern, flags);
        },
    .open =
        [](const char* path, int flags, mode_t mode) {
          return Fails(Call::kOpen, path) ? -1 : Real().open(path, flags, mode);
        },
    .write = [](int fd, const void* data, std::size_t size) -> ssize_t {
      const Fault* fault = Planned(Call::kWrite);
      if (!fault) return Real().write(fd, data, size);
      if (fault->error == kShortWrite) {
        return Real().write(fd, data, std::min<std::size_t>(size, 3));
      }
      if (fault->error == kWriteNothing) return 0;
      errno = fault->error;
      return -1;
    },
    .read = [](int fd, void* data, std::size_t size) { return Real().read(fd, data, size); },
    .fstat = [](int fd, FileInfo* info) { return Real().fstat(fd, info); },
    .fdatasync = [](int fd) { return Fails(Call::kFdatasync) ? -1 : Real().fdatasync(fd); },
    .fchmod =
        [](int fd, mode_t mode) {
          const Fault* fault = Planned(Call::kFchmod);
          if (!fault) return Real().fchmod(fd, mode);
          if (fault->error == kModeFixed) Real().fchmod(fd, mode);
          errno = fault->error == kModeFixed ? EPERM : fault->error;
          return -1;
        },
    .close =
        [](int fd) {
          // The descriptor is gone whatever close() says, as on Linux.
          const int result = Real().close(fd);
          return Fails(Call::kClose) ? -1 : result;
        },
    .link =
        [](const char* from, const char* to) {
          return Fails(Call::kLink, to) ? -1 : Named(Real().link(from, to), "link");
        },
    .renameNoReplace =
        [](const char* from, const char* to) {
          if (Fails(Call::kRenameNoReplace, to)) return -1;
          return Named(Real().renameNoReplace(from, to), "renameNoReplace");
        },
    .rename =
        [](const char* from, const char* to) {
          return Fails(Call::kRename) ? -1 : Named(Real().rename(from, to), "rename");
        },
    .unlink = [](const char* path) { return Real().unlink(path); },
    .flock = [](int fd, int operation) { return Real().flock(fd, operation); },
};

// Puts the faulty calls in place for one case.
class Faults {
 public:
  explicit Faults(const std::vector<Fault>& faults) : scoped_(kFaultyCalls) {
    plan = faults;
    seen = {};
    namedBy.clear();
  }
  ~Faults() { plan.clear(); }

 private:
  ScopedSystemCalls scoped_;
};

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// "written by <call>", or the error as "<what>: <cause>" once it is known to name `path` and
// to leave no piece empty.
std::string Outcome(const Status& status, const std::string& path) {
  if (status) return "written by " + namedBy;
  EXPECT_EQ(status.error().path, path);
  EXPECT_FALSE(status.error().what.empty());
  EXPECT_FALSE(status.error().cause.empty());
  return status.error().what + ": " + status.error().cause;
}

struct Case {
  std::string_view name;
  std::vector<Fault> faults;
  // "written by <the call that named it>", "already exists", or "<what>: <errno text>".
  std::string_view expected;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name);
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Hard links missing, as on FAT and FUSE; then no no-replace rename either, as on NFS.
const Fault kNoLinks{Call::kLink, EPERM};
const Fault kNoRenameNoReplace{Call::kRenameNoReplace, EINVAL};

const std::vector<Case> kNewFileCases = {
    {"AllWell", {}, "written by link"},
    {"CreateNoSpace", {{Call::kCreate, ENOSPC}}, "cannot write: No space left on device"},
    {"CreateDenied", {{Call::kCreate, EACCES}}, "cannot write: Permission denied"},
    {"CreateReadOnly", {{Call::kCreate, EROFS}}, "cannot write: Read-only file system"},
    {"CreateOverQuota", {{Call::kCreate, EDQUOT}}, "cannot write: Disk quota exceeded"},
    {"ChmodRefused",
     {{Call::kFchmod, EPERM}},
     "cannot set the file's permissions: Operation not permitted"},
    {"ChmodIoError",
     {{Call::kFchmod, EIO}},
     "cannot set the file's permissions: Input/output error"},
    {"ChmodRefusedButReadable", {{Call::kFchmod, kModeFixed}}, "written by link"},
    {"WriteNoSpace", {{Call::kWrite, ENOSPC}}, "cannot write: No space left on device"},
    {"WriteIoError", {{Call::kWrite, EIO}}, "cannot write: Input/output error"},
    {"WriteOverQuota", {{Call::kWrite, EDQUOT}}, "cannot write: Disk quota exceeded"},
    {"WriteInterrupted", {{Call::kWrite, EINTR, 0, 2}}, "written by link"},
    {"ShortWrites", {{Call::kWrite, kShortWrite}}, "written by link"},
    {"ShortWritesThenNoSpace",
     {{Call::kWrite, kShortWrite, 0, 2}, {Call::kWrite, ENOSPC, 2}},
     "cannot write: No space left on device"},
    {"WriteTakesNothing", {{Call::kWrite, kWriteNothing}}, "cannot write: No space left on device"},
    {"SyncIoError",
     {{Call::kFdatasync, EIO}},
     "cannot flush the file to the disk: Input/output error"},
    {"SyncNoSpace",
     {{Call::kFdatasync, ENOSPC}},
     "cannot flush the file to the disk: No space left on device"},
    {"SyncInterrupted", {{Call::kFdatasync, EINTR, 0, 1}}, "written by link"},
    {"CloseIoError", {{Call::kClose, EIO}}, "cannot close the file: Input/output error"},
    {"CloseOverQuota", {{Call::kClose, EDQUOT}}, "cannot close the file: Disk quota exceeded"},
    {"CloseInterrupted", {{Call::kClose, EINTR, 0, 1}}, "written by link"},
    {"LinkTargetAppears", {{Call::kLink, kAppears}}, "already exists"},
    {"LinkDenied", {{Call::kLink, EACCES}}, "cannot give the file its name: Permission denied"},
    {"LinkCrossDevice",
     {{Call::kLink, EXDEV}},
     "cannot give the file its name: Invalid cross-device link"},
    {"LinkNoSpace",
     {{Call::kLink, ENOSPC}},
     "cannot give the file its name: No space left on device"},
    // Without hard links: rename with no-replace.
    {"NoLinksEPERM", {kNoLinks}, "written by renameNoReplace"},
    {"NoLinksEOPNOTSUPP", {{Call::kLink, EOPNOTSUPP}}, "written by renameNoReplace"},
    {"NoLinksENOSYS", {{Call::kLink, ENOSYS}}, "written by renameNoReplace"},
    {"NoLinksTargetAppears", {kNoLinks, {Call::kRenameNoReplace, kAppears}}, "already exists"},
    {"NoLinksRenameDenied",
     {kNoLinks, {Call::kRenameNoReplace, EACCES}},
     "cannot give the file its name: Permission denied"},
    {"NoLinksRenameNoSpace",
     {kNoLinks, {Call::kRenameNoReplace, ENOSPC}},
     "cannot give the file its name: No space left on device"},
    // Neither hard links nor a no-replace rename: a placeholder claims the name.
    {"PlaceholderEINVAL", {kNoLinks, kNoRenameNoReplace}, "written by rename"},
    {"PlaceholderENOSYS", {kNoLinks, {Call::kRenameNoReplace, ENOSYS}}, "written by rename"},
    {"PlaceholderEOPNOTSUPP",
     {kNoLinks, {Call::kRenameNoReplace, EOPNOTSUPP}},
     "written by rename"},
    {"PlaceholderTargetAppears",
     {kNoLinks, kNoRenameNoReplace, {Call::kOpen, kAppears}},
     "already exists"},
    {"PlaceholderDenied",
     {kNoLinks, kNoRenameNoReplace, {Call::kOpen, EACCES}},
     "cannot reserve the file's name: Permission denied"},
    {"PlaceholderNoSpace",
     {kNoLinks, kNoRenameNoReplace, {Call::kOpen, ENOSPC}},
     "cannot reserve the file's name: No space left on device"},
    // The placeholder's close is the temporary's second one: it holds nothing to lose.
    {"PlaceholderCloseFails",
     {kNoLinks, kNoRenameNoReplace, {Call::kClose, EIO, 1}},
     "written by rename"},
    {"PlaceholderRenameFails",
     {kNoLinks, kNoRenameNoReplace, {Call::kRename, EIO}},
     "cannot give the file its name: Input/output error"},
};

class WriteNewFileUnderFaults : public ::testing::TestWithParam<Case> {};

TEST_P(WriteNewFileUnderFaults, GivesTheOutcomeAndLeavesNoTemporaryFile) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string target = dir / "a.jpg";
  const std::string bytes = "\xFF\xD8 a copy long enough for several short writes \xFF\xD9";
  const int descriptors = OpenDescriptors();
  std::string outcome;
  {
    Faults faults(c.faults);
    auto written = WriteNewFile(
        target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    outcome = written && *written == WriteOutcome::kAlreadyExists
                  ? "already exists"
                  : Outcome(written ? Status{} : Status{written.error()}, target);
  }
  EXPECT_EQ(outcome, c.expected);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  if (outcome.starts_with("written")) {
    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_EQ(ModeOf(target), 0644u);  // whatever the umask: the web server must read it
    EXPECT_EQ(testing::SortedEntries(dir.path()), std::vector<std::string>{"a.jpg"});
  } else if (outcome == "already exists") {
    EXPECT_EQ(ReadFile(target), kTheirBytes);  // never replaced
    EXPECT_EQ(testing::SortedEntries(dir.path()), std::vector<std::string>{"a.jpg"});
  } else {
    EXPECT_EQ(testing::SortedEntries(dir.path()),
              std::vector<std::string>{});  // no temporary, no placeholder
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WriteNewFileUnderFaults, ::testing::ValuesIn(kNewFileCases),
                         CaseName);

TEST(WriteNewFile, LeavesAnExistingFileAlone) {
  TempDir dir;
  WriteFile(dir / "a.jpg", kTheirBytes);
  auto written = WriteNewFile(dir / "a.jpg", {});
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, WriteOutcome::kAlreadyExists);
  EXPECT_EQ(ReadFile(dir / "a.jpg"), kTheirBytes);
}

const std::vector<Case> kReplaceCases = {
    {"AllWell", {}, "written by rename"},
    {"CreateReadOnly", {{Call::kCreate, EROFS}}, "cannot write: Read-only file system"},
    {"CreateNoSpace", {{Call::kCreate, ENOSPC}}, "cannot write: No space left on device"},
    {"ChmodRefused",
     {{Call::kFchmod, EPERM}},
     "cannot set the file's permissions: Operation not permitted"},
    {"ChmodRefusedButReadable", {{Call::kFchmod, kModeFixed}}, "written by rename"},
    {"WriteNoSpace", {{Call::kWrite, ENOSPC}}, "cannot write: No space left on device"},
    {"WriteInterrupted", {{Call::kWrite, EINTR, 0, 1}}, "written by rename"},
    {"ShortWrites", {{Call::kWrite, kShortWrite}}, "written by rename"},
    {"ShortWritesThenIoError",
     {{Call::kWrite, kShortWrite, 0, 3}, {Call::kWrite, EIO, 3}},
     "cannot write: Input/output error"},
    {"SyncIoError",
     {{Call::kFdatasync, EIO}},
     "cannot flush the file to the disk: Input/output error"},
    {"CloseOverQuota", {{Call::kClose, EDQUOT}}, "cannot close the file: Disk quota exceeded"},
    {"RenameDenied", {{Call::kRename, EACCES}}, "cannot give the file its name: Permission denied"},
    {"RenameReadOnly",
     {{Call::kRename, EROFS}},
     "cannot give the file its name: Read-only file system"},
    {"RenameIoError", {{Call::kRename, EIO}}, "cannot give the file its name: Input/output error"},
};

class ReplaceFileUnderFaults : public ::testing::TestWithParam<Case> {};

TEST_P(ReplaceFileUnderFaults, ReplacesWholeOrLeavesTheOldFile) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string page = dir / "index.html";
  WriteFile(page, "<p>the old page</p>\n");
  ASSERT_EQ(chmod(page.c_str(), 0640), 0);
  const std::string bytes = "<p>the new page, long enough for several short writes</p>\n";
  const int descriptors = OpenDescriptors();
  std::string outcome;
  {
    Faults faults(c.faults);
    outcome = Outcome(ReplaceFile(page, bytes), page);
  }
  EXPECT_EQ(outcome, c.expected);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(ReadFile(page), outcome.starts_with("written") ? bytes : "<p>the old page</p>\n");
  EXPECT_EQ(ModeOf(page), 0640u);  // an editor saving over it would keep it too
  EXPECT_EQ(testing::SortedEntries(dir.path()), std::vector<std::string>{"index.html"});
}

INSTANTIATE_TEST_SUITE_P(Files, ReplaceFileUnderFaults, ::testing::ValuesIn(kReplaceCases),
                         CaseName);

TEST(ReplaceFile, ANewPageIsReadableByEveryone) {
  TempDir dir;
  const mode_t saved = umask(077);
  const Status written = ReplaceFile(dir / "index.html", "<p>page</p>\n");
  umask(saved);
  ASSERT_TRUE(written) << written.error().Message();
  EXPECT_EQ(ModeOf(dir / "index.html"), 0644u);
}

// How a run knows a page is already as it would be written: byte for byte, over pieces of the
// file, and never by opening what is not a regular file.
TEST(FileHolds, OnlyARegularFileOfTheSameBytes) {
  TempDir dir;
  const std::string page(200'000, 'p');  // more than one piece
  WriteFile(dir / "same.html", page);
  std::string other = page;
  other[150'000] = 'q';
  WriteFile(dir / "other.html", other);
  WriteFile(dir / "longer.html", page + "\n");
  ASSERT_EQ(mkfifo((dir / "fifo.html").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder.html");
  EXPECT_TRUE(FileHolds(dir / "same.html", page));
  for (const char* name : {"other.html", "longer.html", "fifo.html", "folder.html", "none.html"}) {
    EXPECT_FALSE(FileHolds(dir / name, page)) << name;
  }
  WriteFile(dir / "empty.html", "");
  EXPECT_TRUE(FileHolds(dir / "empty.html", ""));
}

TEST(RemoveTemporaries, RemovesEveryTemporaryAndNothingElse) {
  // The caller holds the gallery's lock, so every temporary file there is a leftover, whatever
  // process id its name carries: another run's id may be a live process in another namespace.
  TempDir dir;
  const std::string ours = ".lumetry-" + std::to_string(getpid()) + "-Ef34Gh";
  for (const std::string& name : {std::string(".lumetry-1-Ab12Cd"), ours,
                                  std::string(".lumetry-notes"), std::string("a.jpg")}) {
    WriteFile(dir / name, "bytes");
  }
  RemoveTemporaries(dir.path());
  EXPECT_EQ(testing::SortedEntries(dir.path()),
            (std::vector<std::string>{".lumetry-notes", "a.jpg"}));
}

TEST(RemoveTemporaries, DoesNotLookThroughALinkedFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "elsewhere");
  WriteFile(dir / "elsewhere/.lumetry-1-Ab12Cd", "bytes");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "medium");
  RemoveTemporaries(dir / "medium");
  EXPECT_TRUE(PathExists(dir / "elsewhere/.lumetry-1-Ab12Cd"));
}

// A name such as "b:" is a folder like any other here; only Windows reads it as a drive.
TEST(MakeFolders, MakesAFolderWhoseNameEndsInAColon) {
  TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const Status made = MakeFolders("b:/site");
  std::filesystem::current_path(before);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "b:/site"));
}

// What a run writes or removes in a folder of a gallery stays inside it: every name is a plain
// one, and every folder on the way that is there is a real folder, reached through no link.
TEST(StaysInside, OnlyRealFoldersOnTheWayFromTheTop) {
  TempDir dir;
  const std::string top = dir / "site";
  std::filesystem::create_directories(top + "/album/medium");
  std::filesystem::create_directory(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", top + "/linked");
  std::filesystem::create_directory_symlink("medium", top + "/album/small");
  WriteFile(top + "/album/index.html", "a page");
  const std::string link = ": not used: it is a link, and copies stay inside the gallery";
  const std::string outside = ": not used: it is not a path inside the gallery";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"album", ""},
      {"album/medium", ""},
      {"album/new/deeper", ""},  // not there yet: made as real folders
      {"missing/medium", ""},
      {"linked", top + "/linked" + link},
      {"linked/medium", top + "/linked" + link},
      {"album/small", top + "/album/small" + link},
      {"album/index.html", top + "/album/index.html: not used: it is not a folder"},
      {"album/index.html/x", top + "/album/index.html: not used: it is not a folder"},
      {"..", top + "/.." + outside},
      {"../elsewhere", top + "/../elsewhere" + outside},
      {"album/../../elsewhere", top + "/album/../../elsewhere" + outside},
      {"missing/../../elsewhere", top + "/missing/../../elsewhere" + outside},
      {"./album", top + "/./album" + outside},
      {"album//medium", top + "/album//medium" + outside},
      {"album/", top + "/album/" + outside},
      {dir / "elsewhere", dir / "elsewhere" + outside},
  };
  for (const auto& [relative, refused] : cases) {
    const Status inside = StaysInside(top, relative, "copies");
    EXPECT_EQ(inside ? "" : inside.error().Message(), refused) << relative;
  }
}

// The lock is per open file, so a second FileLock in this process stands for another run.
TEST(FileLock, OneWriterOrManyReaders) {
  TempDir dir;
  const std::string path = dir / ".lumetry-lock";
  FileLock reader;
  // A reader holds nothing where no writer ever made the file, and makes no file.
  EXPECT_EQ(reader.TryLock(path, LockMode::kShared), LockState::kHeld);
  EXPECT_FALSE(reader.held());
  EXPECT_FALSE(PathExists(path));

  FileLock writer;
  ASSERT_EQ(writer.TryLock(path, LockMode::kExclusive), LockState::kHeld);
  EXPECT_TRUE(writer.held());
  FileLock second;
  EXPECT_EQ(second.TryLock(path, LockMode::kExclusive), LockState::kBusy);
  EXPECT_EQ(reader.TryLock(path, LockMode::kShared), LockState::kBusy);
  writer.Release();
  ASSERT_EQ(reader.TryLock(path, LockMode::kShared), LockState::kHeld);
  FileLock another;
  EXPECT_EQ(another.TryLock(path, LockMode::kShared), LockState::kHeld);
  EXPECT_EQ(second.TryLock(path, LockMode::kExclusive), LockState::kBusy);
  reader.Release();
  another.Release();
  EXPECT_EQ(second.TryLock(path, LockMode::kExclusive), LockState::kHeld);
}

TEST(FileLock, ALinkIsNotFollowed) {
  TempDir dir;
  WriteFile(dir / "elsewhere", "not ours");
  std::filesystem::create_symlink(dir / "elsewhere", dir / ".lumetry-lock");
  FileLock lock;
  EXPECT_EQ(lock.TryLock(dir / ".lumetry-lock", LockMode::kExclusive), LockState::kUnavailable);
  EXPECT_EQ(lock.why().Message(), dir / ".lumetry-lock" + ": cannot lock: it is a link");
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "not ours");
}

TEST(FileLock, ADeadHolderLetsGo) {
  TempDir dir;
  const std::string path = dir / ".lumetry-lock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    FileLock held;
    if (held.TryLock(path, LockMode::kExclusive) != LockState::kHeld) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();  // killed below while it holds the lock
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  FileLock lock;
  EXPECT_EQ(lock.TryLock(path, LockMode::kExclusive), LockState::kBusy);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(lock.TryLock(path, LockMode::kExclusive), LockState::kHeld);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace lumetry
