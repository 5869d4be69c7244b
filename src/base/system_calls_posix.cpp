/*
 * Carries out the file-system calls with POSIX and Linux ones and turns what the system tells of a
 * file into a FileInfo. The calls a test may swap sit in a table of pointers; the functions in sys
 * and OpenFolder call the system directly, so a swapped table does not touch them. Most calls in
 * sys leave the cause of a failure in errno, whereas OpenFolder's return it as their value. An
 * OpenFolder owns one descriptor and reaches its entries relative to it, not through the path it
 * was opened by.
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/system_calls.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace lumetry {
namespace {

FileType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kLink;
  return FileType::kOther;
}

// Callers come here only after the system call succeeded, so on failure `info` keeps what it held.
void Fill(const struct stat& st, FileInfo* info) {
  info->type = TypeOfMode(st.st_mode);
  info->permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  info->size = static_cast<std::int64_t>(st.st_size);
  // The seconds are widened before the product, so that it is worked out in 64 bits: 2 s and 5 ns
  // give 2'000'000'005.
  info->mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
}

int FileStatCall(int fd, FileInfo* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  Fill(st, info);
  return 0;
}

// Both tables are filled in at compile time, so no call can see them half made, not even one
// from another static object's constructor.
constexpr FileSystemCalls kRealCalls{
    .mkostemp = &::mkostemp,
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .write = &::write,
    .read = &::read,
    .fstat = &FileStatCall,
    .fdatasync = &::fdatasync,
    .fchmod = &::fchmod,
    .close = &::close,
    .link = &::link,
    .renameNoReplace =
        [](const char* from, const char* to) {
          // The kernel checks `to` and renames in one step; a separate check beforehand would
          // leave a gap in which another file could appear and be replaced.
          return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        },
    .rename = &::rename,
    .unlink = &::unlink,
    .flock = &::flock,
};

// A copy that may be changed, so that swapping pointers here leaves kRealCalls whole.
constinit FileSystemCalls currentCalls = kRealCalls;

FileType TypeOfEntry(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileType::kRegular;
    case DT_DIR:
      return FileType::kDirectory;
    case DT_LNK:
      return FileType::kLink;
    // Some file systems do not fill in the type. That must stay apart from kOther, or a plain
    // photo there would pass for a device.
    case DT_UNKNOWN:
      return FileType::kUnknown;
    default:
      return FileType::kOther;
  }
}

}  // namespace

const FileSystemCalls& RealSystemCalls() { return kRealCalls; }

FileSystemCalls& SystemCalls() { return currentCalls; }

namespace sys {

int Stat(const std::string& path, FileInfo* info) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  Fill(st, info);
  return 0;
}

int StatLink(const std::string& path, FileInfo* info) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  Fill(st, info);
  return 0;
}

int Open(const std::string& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

ssize_t Read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }

int FileStat(int fd, FileInfo* info) { return FileStatCall(fd, info); }

int Close(int fd) { return ::close(fd); }

std::int64_t SeekToEnd(int fd) { return static_cast<std::int64_t>(::lseek(fd, 0, SEEK_END)); }

int Truncate(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

// The process's umask takes its bits away from 0777: with 022 the folder gets 0755.
int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()); }

int RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()); }

int Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int HardLink(const std::string& from, const std::string& to) {
  // Without AT_SYMLINK_FOLLOW, Linux would give the second name to the link itself rather than to
  // the file it leads to.
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

std::string RealPath(const std::string& path) {
  // Given a null buffer, realpath allocates one of the right size, which has to be released with
  // free.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  ::free(resolved);
  return result;
}

void SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

long ProcessId() { return static_cast<long>(::getpid()); }

void AllowManyOpenFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // old limit stays.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

#ifdef __linux__
// Walks from the process's own group up to the root: "0::/a/b" reads cpu.max in /a/b, then in /a,
// then in /. A file that is missing or does not parse counts as no quota at that level.
int CpuQuota(const std::string& root) {
  long long tightest = 0;
  std::ifstream groups(root + "/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (line.rfind("0::/", 0) != 0) continue;  // only the unified (v2) hierarchy has cpu.max
    std::string group = line.substr(3);
    // The quota of the process's cgroup and of each above it, as "QUOTA PERIOD" in
    // microseconds ("max PERIOD" where there is none); the tightest one counts.
    while (true) {
      std::ifstream limit(root + "/sys/fs/cgroup" + group + (group == "/" ? "" : "/") + "cpu.max");
      std::string quota;
      long long period = 0;
      if (limit >> quota >> period && quota != "max" && period > 0) {
        char* end = nullptr;
        const long long micros = std::strtoll(quota.c_str(), &end, 10);
        if (end != quota.c_str() && *end == '\0' && micros > 0) {
          // Rounds up without floating point: "150000 100000" gives 1 + 1 = 2 processors, "200000
          // 100000" gives 2 + 0 = 2.
          const long long processors = micros / period + (micros % period != 0);
          if (tightest == 0 || processors < tightest) tightest = processors;
        }
      }
      if (group == "/") break;
      const std::size_t slash = group.rfind('/');
      // A slash at 0 means the parent is the root, where substr would give an empty string and the
      // loop would miss its end.
      group = slash == 0 ? "/" : group.substr(0, slash);
    }
  }
  // The cap keeps a huge quota within an int.
  return static_cast<int>(std::min<long long>(tightest, 1 << 20));
}
#endif

int UsableProcessors() {
  int usable = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The affinity count replaces the hardware's; when the call fails, the hardware's stands. That
  // one may be 0 where it is not known, hence the floor of 1 below.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) usable = CPU_COUNT(&allowed);
  if (const int quota = CpuQuota(); quota > 0) usable = std::min(usable, quota);
#endif
  return std::max(usable, 1);
}

std::size_t OpenFilesLimit() {
  rlimit limit{};
  // An unlimited or unknown limit becomes 1,048,576, so that callers can reckon with an ordinary
  // number.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::size_t{1} << 20;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::string RefusedName(std::string_view) { return {}; }

}  // namespace sys

OpenFolder::~OpenFolder() { Reset(); }

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this test, assigning an object to itself would close its own folder.
  if (this != &other) {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void OpenFolder::Reset() {
  // `fd_` is already -1 when close runs, so a second Reset does nothing and no descriptor is
  // closed twice.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// The folder held before is closed first, so after a failure the object holds none. O_NOFOLLOW
// concerns only the last name in `path`; links among the folders before it are followed either
// way.
int OpenFolder::Open(const std::string& path, bool followLinks) {
  Reset();
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  return fd_ < 0 ? errno : 0;
}

// `parent` has to be another object, as Reset would close it before openat uses it. `name` has to
// be relative: with an absolute one, openat ignores the parent's descriptor.
int OpenFolder::OpenInside(const OpenFolder& parent, const std::string& name, bool followLinks) {
  Reset();
  fd_ = ::openat(parent.fd_, name.c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  return fd_ < 0 ? errno : 0;
}

bool OpenFolder::isOpen() const { return fd_ >= 0; }

int OpenFolder::Info(FileInfo* info) const { return FileStatCall(fd_, info) == 0 ? 0 : errno; }

int OpenFolder::List(std::vector<FolderEntry>* entries) const {
  return Visit([entries](std::string_view name, FileType type) {
    entries->push_back(FolderEntry{std::string(name), type});
  });
}

// `visit` must not start another visit of the same folder: both would move the one shared
// position.
int OpenFolder::Visit(const std::function<void(std::string_view, FileType)>& visit) const {
  // The listing reads through a copy of the descriptor, which it closes; the folder stays open
  // for what is inside, and no listing's buffer is held afterwards.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  // Once this succeeds, closedir closes the copy as well. On failure the copy still belongs to
  // this function, and the cause is saved before close can change errno.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
  if (!dir) {
    const int cause = errno;
    ::close(copy);
    return cause;
  }
  // The copy shares its position with the folder's own descriptor: a second visit starts from
  // the first entry again rather than after the last.
  ::rewinddir(dir.get());
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared again after each entry, since `visit` may have set it.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(name, TypeOfEntry(entry->d_type));
    errno = 0;
  }
  // The value is taken before `dir` is closed, so closedir cannot alter it.
  return errno;
}

int OpenFolder::StatEntry(const std::string& name, bool followLinks, FileInfo* info) const {
  struct stat st;
  if (::fstatat(fd_, name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return errno;
  Fill(st, info);
  return 0;
}

int OpenFolder::RemoveEntry(const std::string& name) const {
  // With flags 0 a folder is refused, and a link is removed itself, not what it leads to.
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace lumetry
