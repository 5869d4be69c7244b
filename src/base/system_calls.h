// Every call the core makes to the file system, in one place and in one shape on every system.
// Paths are UTF-8 with '/' between names (Windows takes '\' as well); on Windows each call turns
// them into the wide-character paths the system wants, so a photo named "café 日本 🌅.jpg" works.
// Failures set errno, on Windows from the system's own error code (ErrnoFromSystemError).
//
// The calls behind crash-safe file writing (files.cpp) and file locks are gathered in a table so
// that a test can make any of them fail: a full disk at the third write, a file system without
// hard links, a file that appears at the last moment.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The open flags that Windows lacks: files are never inherited by other programs there, and
// never block on open; O_NOFOLLOW refuses a link (a reparse point) as it does on Linux.
#ifdef _WIN32
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x01000000
#endif
#ifndef ELOOP
#define ELOOP 114
#endif
#endif

namespace lumetry {

enum class FileType : std::uint8_t {
  kUnknown,  // a listing that does not say: ask StatEntry
  kRegular,
  kDirectory,
  kLink,   // a symbolic link, or on Windows a reparse point that leads elsewhere
  kOther,  // a FIFO, a device, a socket
};

// What the system tells of a file, the same on every system.
struct FileInfo {
  FileType type = FileType::kUnknown;
  std::uint32_t permissions = 0;  // the mode's permission bits; 0644 on Windows
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // nanoseconds since 1970
  // Together they tell one file from another: a file reached by two paths has the same pair.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool regular() const { return type == FileType::kRegular; }
  bool directory() const { return type == FileType::kDirectory; }
  bool link() const { return type == FileType::kLink; }
  bool SameFile(const FileInfo& other) const {
    return device == other.device && inode == other.inode;
  }
};

// One pointer per call, with the C library's signature (`open` takes its mode always, since a
// pointer cannot be variadic). Each returns what the real call returns and sets errno as it does.
struct FileSystemCalls {
  int (*mkostemp)(char* pathTemplate, int flags);
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  int (*fstat)(int fd, FileInfo* info);
  int (*fdatasync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*close)(int fd);
  int (*link)(const char* from, const char* to);
  // Renames `from` to `to` unless something is at `to` (EEXIST).
  int (*renameNoReplace)(const char* from, const char* to);
  // Renames `from` over whatever is at `to`, in one step.
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  // flock(2)'s LOCK_SH or LOCK_EX, with LOCK_NB; EWOULDBLOCK when another holds it.
  int (*flock)(int fd, int operation);
};

#ifdef _WIN32
inline constexpr int LOCK_SH = 1;
inline constexpr int LOCK_EX = 2;
inline constexpr int LOCK_NB = 4;
inline constexpr int LOCK_UN = 8;
#endif

// The real calls.
const FileSystemCalls& RealSystemCalls();

// The table in use: the real calls unless a ScopedSystemCalls is alive. It is read without a
// lock by every thread that writes files, so it may only be swapped while no other thread does.
FileSystemCalls& SystemCalls();

// Puts `calls` in place for the lifetime of the object and then restores what was there; tests
// start from RealSystemCalls() and replace the pointers they need.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(const FileSystemCalls& calls) : saved_(SystemCalls()) {
    SystemCalls() = calls;
  }
  ~ScopedSystemCalls() { SystemCalls() = saved_; }
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  FileSystemCalls saved_;
};

// The calls no test needs to make fail. Each returns 0, or -1 with errno set.
namespace sys {

// The file `path` leads to (a link is followed).
int Stat(const std::string& path, FileInfo* info);
// What is at `path` itself: a link is a kLink.
int StatLink(const std::string& path, FileInfo* info);
// Opens `path` as open(2) does, with O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_EXCL, O_APPEND,
// O_TRUNC and O_NOFOLLOW (ELOOP for a link); always binary, never inherited, never blocking.
int Open(const std::string& path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* data, std::size_t size);
int FileStat(int fd, FileInfo* info);
int Close(int fd);
// The size of the open file `fd`, with the position moved to its end; -1 on failure.
std::int64_t SeekToEnd(int fd);
// Cuts the open file `fd` to `size` bytes.
int Truncate(int fd, std::int64_t size);
int MakeFolder(const std::string& path);  // EEXIST when something is there
int RemoveFile(const std::string& path);
// Removes the folder `path` when it is empty; one that holds anything stays (ENOTEMPTY).
int RemoveFolder(const std::string& path);
int Rename(const std::string& from, const std::string& to);  // over what is at `to`
// A second name `to` for the file `from` leads to (a link is followed); EEXIST when taken.
int HardLink(const std::string& from, const std::string& to);
// `path` made absolute with links, "." and ".." resolved; empty when it cannot be.
std::string RealPath(const std::string& path);
// Flushes the names in a folder to the disk, where the system can (Linux); nothing elsewhere.
void SyncFolder(const std::string& path);
// This process's number, for names of its own.
long ProcessId();
// Raises the number of files the process may hold open to what the system allows.
void AllowManyOpenFiles();
// How many processors this process may keep busy at once, at least 1: those its affinity lets
// it run on (taskset, a container's cpuset), fewer where a CPU quota caps it (a cgroup's
// cpu.max on Linux, its own and its parents', rounded up). The default number of workers.
int UsableProcessors();
#ifdef __linux__
// The CPU quota of the process in whole processors, rounded up, 0 where none is set: the
// tightest cpu.max of its cgroup v2 (from /proc/self/cgroup) and those above it, read from
// under `root` (another root for tests).
int CpuQuota(const std::string& root = "");
#endif
// How many files the process may hold open at once.
std::size_t OpenFilesLimit();

// Why Windows would refuse `name` as a file's name, or empty when it takes it: a device's name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension), a trailing dot or blank, a character
// it keeps for itself. Always empty elsewhere.
std::string RefusedName(std::string_view name);

#ifdef _WIN32
// The errno value for a Windows error code (GetLastError()).
int ErrnoFromSystemError(unsigned long code);
// A UTF-8 path as Windows wants it: wide characters, '\' between names, and the \\?\ prefix
// that lifts the length limit when the path is long. Empty (with errno EILSEQ) for a path that
// is not UTF-8.
std::wstring WidePath(const std::string& path);
// Wide text as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// UTF-8 as wide text; empty for text that is not UTF-8.
std::wstring WideFromUtf8(std::string_view text);
#endif

}  // namespace sys

// A folder's entry as a listing tells it.
struct FolderEntry {
  std::string name;
  FileType type = FileType::kUnknown;
};

// A folder held open, so that the folders and files inside it are reached through it, whatever
// its path leads to by then (on Windows, by its path, with the folder held open so that it cannot
// be removed or renamed meanwhile).
class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // Opens the folder at `path`, or `name` inside `parent`. A link is refused with ELOOP unless
  // `followLinks`. Returns 0 or an errno value.
  int Open(const std::string& path, bool followLinks);
  int OpenInside(const OpenFolder& parent, const std::string& name, bool followLinks);

  bool isOpen() const;
  // The folder's own status. Returns 0 or an errno value.
  int Info(FileInfo* info) const;
  // Calls `visit` with every entry but "." and "..", in the order the system gives, without
  // keeping the names: a folder of ten thousand photos is read without ten thousand strings.
  // The name is valid during the call only. Returns 0 or an errno value.
  int Visit(const std::function<void(std::string_view name, FileType type)>& visit) const;
  // Every entry but "." and "..", in the order the system gives. Returns 0 or an errno value.
  int List(std::vector<FolderEntry>* entries) const;
  // The status of the entry `name`; with `followLinks`, of what a link leads to. 0 or errno.
  int StatEntry(const std::string& name, bool followLinks, FileInfo* info) const;
  // Removes the file `name` inside the folder. 0 or an errno value.
  int RemoveEntry(const std::string& name) const;

 private:
  void Reset();
#ifdef _WIN32
  void* handle_ = nullptr;
  std::string path_;
#else
  int fd_ = -1;
#endif
};

}  // namespace lumetry
