// The file-system seam on Windows: UTF-8 paths become wide-character ones, files are opened with
// CreateFileW so that they can be renamed and removed while open (as on Linux), and every failure
// sets errno from the system's own error code. A descriptor is the C library's, made from the
// handle, so that the rest of the program holds an int on every system.
#include <io.h>
#include <process.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "base/system_calls.h"
#include "base/text.h"
#include "base/win32.h"

namespace lumetry {
namespace sys {

int ErrnoFromSystemError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOTSUP;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    default:
      return EIO;
  }
}

namespace {

// Sets errno from the last error and returns -1, as a failed POSIX call does.
int Failed() {
  errno = ErrnoFromSystemError(GetLastError());
  return -1;
}

int FailedWith(int code) {
  errno = code;
  return -1;
}

// Paths past this length need the \\?\ form, which Windows takes up to 32,767 characters.
constexpr std::size_t kShortPathLimit = 240;

constexpr std::int64_t kEpochDifference = 116444736000000000;  // 1601 to 1970, in 100 ns

std::int64_t NanosecondsOf(const FILETIME& time) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (ticks - kEpochDifference) * 100;
}

bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Fills `info` from an open handle; `linkItself` for a handle opened on the reparse point.
int FillFromHandle(HANDLE handle, FileInfo* info, bool linkItself) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return Failed();
  info->size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->mtimeNs = NanosecondsOf(data.ftLastWriteTime);
  info->device = data.dwVolumeSerialNumber;
  info->inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info->permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  const DWORD attributes = data.dwFileAttributes;
  if (linkItself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsLinkTag(tag.ReparseTag)) {
      info->type = FileType::kLink;
      return 0;
    }
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info->type = FileType::kDirectory;
  } else {
    const DWORD kind = GetFileType(handle);
    info->type = kind == FILE_TYPE_DISK ? FileType::kRegular : FileType::kOther;
  }
  return 0;
}

// A handle on `path` for looking at it only: no access to its bytes, folders too, shared with
// other users as `share` says.
HANDLE OpenForStatus(const std::string& path, bool linkItself, DWORD share) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION);
    return INVALID_HANDLE_VALUE;
  }
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (linkItself) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

HANDLE OpenForStatus(const std::string& path, bool linkItself) {
  return OpenForStatus(path, linkItself, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

bool IsDeviceName(std::string_view stem);

// True for a name Windows takes without its trailing dots and blanks ("a.jpg." is "a.jpg"); "."
// and ".." are the folders they always are.
bool EndsInDotOrBlank(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && (name.back() == '.' || name.back() == ' ');
}

// The device name that `name` is ("CON", "con.jpg", "Nul .tar.gz": whatever follows the first
// dot, blanks before it), or empty.
std::string_view DeviceNameIn(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return IsDeviceName(stem) ? stem : std::string_view();
}

// True when the last name in `path` is one that Windows reads as another: "CON.jpg" as the
// console (a read of it would wait for the keyboard), "a.jpg." as "a.jpg".
bool NamesSomethingElse(std::string_view path) {
  const std::string_view name = LastName(path);
  return EndsInDotOrBlank(name) || !DeviceNameIn(name).empty();
}

int StatPath(const std::string& path, FileInfo* info, bool linkItself) {
  if (NamesSomethingElse(path)) return FailedWith(EINVAL);
  HANDLE handle = OpenForStatus(path, linkItself);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  const int result = FillFromHandle(handle, info, linkItself);
  const int code = errno;
  CloseHandle(handle);
  errno = code;
  return result;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int OpenCall(const char* path, int flags, mode_t) {
  if (NamesSomethingElse(path)) return FailedWith(EINVAL);
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return -1;  // errno says why
  DWORD access = 0;
  switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY:
      access = GENERIC_WRITE;
      break;
    case O_RDWR:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      access = GENERIC_READ;
  }
  // Appending keeps ordinary write access: Windows cuts no file short through a handle that may
  // only append, and the record's one writer (it holds the gallery's lock) takes back a line
  // that did not go in whole. That writer moves to the end before each line.
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) && (flags & O_EXCL)) {
    disposition = CREATE_NEW;  // never replaces, and fails on whatever is there
  } else if ((flags & O_CREAT) && (flags & O_TRUNC)) {
    disposition = CREATE_ALWAYS;
  } else if (flags & O_CREAT) {
    disposition = OPEN_ALWAYS;
  } else if (flags & O_TRUNC) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (flags & O_NOFOLLOW) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Shared for delete: a file of ours may be renamed over or removed while a reader holds it,
  // as on Linux.
  HANDLE handle =
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  if (flags & O_NOFOLLOW) {
    FileInfo info;
    if (FillFromHandle(handle, &info, true) == 0 && info.link()) {
      CloseHandle(handle);
      return FailedWith(ELOOP);
    }
    // A reparse point that is no link (a file the cloud keeps, a deduplicated one) is opened
    // as the file it stands for, whose bytes are what we want.
    BY_HANDLE_FILE_INFORMATION data;
    if (GetFileInformationByHandle(handle, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(handle);
      handle = CreateFileW(
          wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          disposition == CREATE_NEW ? OPEN_EXISTING : disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) return Failed();
    }
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                 (flags & O_APPEND) | ((flags & O_WRONLY) ? 0 : O_RDONLY));
  if (fd < 0) {
    CloseHandle(handle);
    return FailedWith(EMFILE);
  }
  return fd;
}

ssize_t WriteCall(int fd, const void* data, std::size_t size) {
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD written = 0;
  if (!WriteFile(HandleOf(fd), data, piece, &written, nullptr)) return Failed();
  return static_cast<ssize_t>(written);
}

ssize_t ReadCall(int fd, void* data, std::size_t size) {
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD read = 0;
  if (!ReadFile(HandleOf(fd), data, piece, &read, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return Failed();
  }
  return static_cast<ssize_t>(read);
}

int FileStatCall(int fd, FileInfo* info) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return FailedWith(EBADF);
  return FillFromHandle(handle, info, false);
}

int FlushCall(int fd) { return FlushFileBuffers(HandleOf(fd)) ? 0 : Failed(); }

// Windows has no permission bits of the kind a web server reads: every file is readable by the
// folder's users already.
int ModeCall(int, mode_t) { return 0; }

int CloseCall(int fd) { return _close(fd) == 0 ? 0 : FailedWith(EBADF); }

int LinkCall(const char* from, const char* to) {
  const std::wstring wideFrom = WidePath(from), wideTo = WidePath(to);
  if (wideFrom.empty() || wideTo.empty()) return -1;  // errno says why
  return CreateHardLinkW(wideTo.c_str(), wideFrom.c_str(), nullptr) ? 0 : Failed();
}

// True for the errors another program causes by holding a file for a moment: a virus scanner,
// the search indexer or a preview pane opens each new file, and lets go soon after.
bool HeldForAMoment(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

// Runs `call` until it succeeds, fails for another reason, or a second has gone by.
template <typename Call>
BOOL WithPatience(Call call) {
  for (int attempt = 0;; ++attempt) {
    if (call()) return TRUE;
    if (attempt == 20 || !HeldForAMoment(GetLastError())) return FALSE;
    Sleep(50);
  }
}

int MoveCall(const char* from, const char* to, DWORD flags) {
  const std::wstring wideFrom = WidePath(from), wideTo = WidePath(to);
  if (wideFrom.empty() || wideTo.empty()) return -1;  // errno says why
  const BOOL moved = WithPatience([&] {
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags | MOVEFILE_WRITE_THROUGH);
  });
  return moved ? 0 : Failed();
}

int RenameNoReplaceCall(const char* from, const char* to) { return MoveCall(from, to, 0); }

int RenameCall(const char* from, const char* to) {
  return MoveCall(from, to, MOVEFILE_REPLACE_EXISTING);
}

int UnlinkCall(const char* path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return -1;  // errno says why
  return WithPatience([&] { return DeleteFileW(wide.c_str()); }) ? 0 : Failed();
}

int LockCall(int fd, int operation) {
  HANDLE handle = HandleOf(fd);
  OVERLAPPED where{};
  if (operation & LOCK_UN)
    return UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &where) ? 0 : Failed();
  DWORD flags = (operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (operation & LOCK_NB) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  // The whole of any file there could be: the lock stands for the gallery, not for bytes.
  if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &where)) return 0;
  return Failed();
}

// mkostemp(3): the X's at the end of `pattern` become random letters, and the file is made new,
// never opening one that is there.
int TemporaryCall(char* pattern, int) {
  const std::size_t length = std::strlen(pattern);
  std::size_t xs = 0;
  while (xs < length && pattern[length - 1 - xs] == 'X') ++xs;
  if (xs < 6) return FailedWith(EINVAL);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> counter{0};
  std::mt19937_64 random(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter.fetch_add(1) << 32) ^ GetCurrentThreadId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = length - xs; i < length; ++i) {
      pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
    }
    const int fd = OpenCall(pattern, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return FailedWith(EEXIST);
}

constexpr FileSystemCalls kRealCalls{
    .mkostemp = &TemporaryCall,
    .open = &OpenCall,
    .write = &WriteCall,
    .read = &ReadCall,
    .fstat = &FileStatCall,
    .fdatasync = &FlushCall,
    .fchmod = &ModeCall,
    .close = &CloseCall,
    .link = &LinkCall,
    .renameNoReplace = &RenameNoReplaceCall,
    .rename = &RenameCall,
    .unlink = &UnlinkCall,
    .flock = &LockCall,
};

constinit FileSystemCalls currentCalls = kRealCalls;

bool IsDeviceName(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  const std::string lower = ToLowerAscii(stem);
  if (std::find(kPlain.begin(), kPlain.end(), lower) != kPlain.end()) return true;
  // COM1 to COM9 and LPT1 to LPT9; Windows also takes the superscript digits ¹ ² ³ for them.
  if (lower.size() < 4 || (!lower.starts_with("com") && !lower.starts_with("lpt"))) return false;
  const std::string_view digit = std::string_view(lower).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  if (wide.empty()) {
    errno = path.empty() ? ENOENT : EILSEQ;
    return {};
  }
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.starts_with(L"\\\\?\\")) return wide;
  // The limit is on the path the system makes of it: a relative path is as long as the current
  // folder and itself together.
  const bool whole =
      wide.starts_with(L"\\\\") || (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\');
  if (whole && wide.size() < kShortPathLimit) return wide;
  // The long form takes the path as it stands, so it is made whole first: absolute, with "."
  // and ".." resolved.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return wide;
  full.resize(written);
  if (full.size() < kShortPathLimit) return wide;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string RefusedName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  if (EndsInDotOrBlank(name)) return "Windows takes no file name that ends in a dot or a blank";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return "Windows takes no file name with control characters or any of < > : \" | ? *";
    }
  }
  if (const std::string_view device = DeviceNameIn(name); !device.empty()) {
    return "Windows keeps the name " + std::string(device) + " for a device";
  }
  return {};
}

int Stat(const std::string& path, FileInfo* info) { return StatPath(path, info, false); }

int StatLink(const std::string& path, FileInfo* info) { return StatPath(path, info, true); }

int Open(const std::string& path, int flags, mode_t mode) {
  return OpenCall(path.c_str(), flags, mode);
}

ssize_t Read(int fd, void* data, std::size_t size) { return ReadCall(fd, data, size); }

int FileStat(int fd, FileInfo* info) { return FileStatCall(fd, info); }

int Close(int fd) { return CloseCall(fd); }

std::int64_t SeekToEnd(int fd) {
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(HandleOf(fd), LARGE_INTEGER{}, &end, FILE_END)) return Failed();
  return end.QuadPart;
}

int Truncate(int fd, std::int64_t size) {
  HANDLE handle = HandleOf(fd);
  LARGE_INTEGER at{};
  at.QuadPart = size;
  if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) return Failed();
  return 0;
}

int MakeFolder(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return -1;  // errno says why
  return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : Failed();
}

int RemoveFile(const std::string& path) { return UnlinkCall(path.c_str()); }

int RemoveFolder(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return -1;  // errno says why
  return RemoveDirectoryW(wide.c_str()) ? 0 : Failed();
}

int Rename(const std::string& from, const std::string& to) {
  return RenameCall(from.c_str(), to.c_str());
}

int HardLink(const std::string& from, const std::string& to) {
  return LinkCall(from.c_str(), to.c_str());
}

std::string RealPath(const std::string& path) {
  HANDLE handle = OpenForStatus(path, false);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring final(MAX_PATH, L'\0');
  DWORD size = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                         FILE_NAME_NORMALIZED);
  if (size >= final.size()) {
    final.resize(size + 1);
    size = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                     FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (size == 0 || size >= final.size()) return {};
  final.resize(size);
  // The system answers in the long form; a path short enough reads as the user writes it.
  if (final.starts_with(L"\\\\?\\UNC\\")) {
    final = L"\\\\" + final.substr(8);
  } else if (final.starts_with(L"\\\\?\\") && final.size() - 4 < kShortPathLimit) {
    final = final.substr(4);
  }
  return CollapseSeparatorRuns(Utf8FromWide(final));
}

// Windows writes a folder's names with the files they name; there is nothing to flush apart.
void SyncFolder(const std::string&) {}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void AllowManyOpenFiles() { _setmaxstdio(8192); }

int UsableProcessors() {
  int usable = static_cast<int>(std::thread::hardware_concurrency());
  // The masks cover one processor group; when the process may use all of its group, the
  // count of every group stands.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0 &&
      process != system) {
    usable = std::popcount(static_cast<std::uint64_t>(process));
  }
  return std::max(usable, 1);
}

// What the C runtime took from AllowManyOpenFiles: it numbers at least as many open files as it
// allows streams.
std::size_t OpenFilesLimit() { return static_cast<std::size_t>(std::max(_getmaxstdio(), 20)); }

}  // namespace sys

const FileSystemCalls& RealSystemCalls() { return sys::kRealCalls; }

FileSystemCalls& SystemCalls() { return sys::currentCalls; }

OpenFolder::~OpenFolder() { Reset(); }

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

void OpenFolder::Reset() {
  if (handle_ != nullptr) CloseHandle(std::exchange(handle_, nullptr));
  path_.clear();
}

int OpenFolder::Open(const std::string& path, bool followLinks) {
  Reset();
  // Not shared for delete: while it is held, the folder can be neither removed nor renamed, so
  // that the entries reached through its path are the ones inside it.
  HANDLE handle = sys::OpenForStatus(path, !followLinks, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return errno = sys::ErrnoFromSystemError(GetLastError());
  FileInfo info;
  if (sys::FillFromHandle(handle, &info, !followLinks) != 0) {
    const int code = errno;
    CloseHandle(handle);
    return code;
  }
  if (!info.directory()) {
    CloseHandle(handle);
    return info.link() ? ELOOP : ENOTDIR;
  }
  handle_ = handle;
  path_ = path;
  return 0;
}

int OpenFolder::OpenInside(const OpenFolder& parent, const std::string& name, bool followLinks) {
  if (!parent.isOpen()) return EBADF;
  const std::string& above = parent.path_;
  return Open(above.empty() || IsSeparator(above.back()) ? above + name : above + '/' + name,
              followLinks);
}

bool OpenFolder::isOpen() const { return handle_ != nullptr; }

int OpenFolder::Info(FileInfo* info) const {
  if (!isOpen()) return EBADF;
  return sys::FillFromHandle(static_cast<HANDLE>(handle_), info, false) == 0 ? 0 : errno;
}

int OpenFolder::List(std::vector<FolderEntry>* entries) const {
  return Visit([entries](std::string_view name, FileType type) {
    entries->push_back(FolderEntry{std::string(name), type});
  });
}

int OpenFolder::Visit(const std::function<void(std::string_view, FileType)>& visit) const {
  if (!isOpen()) return EBADF;
  std::wstring pattern = sys::WidePath(path_);
  if (pattern.empty()) return EILSEQ;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : sys::ErrnoFromSystemError(code);
  }
  do {
    const std::wstring_view wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    const DWORD attributes = found.dwFileAttributes;
    FileType type = FileType::kRegular;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && sys::IsLinkTag(found.dwReserved0)) {
      type = FileType::kLink;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      type = FileType::kDirectory;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
      type = FileType::kOther;
    }
    visit(sys::Utf8FromWide(wide), type);
  } while (FindNextFileW(search, &found));
  const DWORD code = GetLastError();
  FindClose(search);
  return code == ERROR_NO_MORE_FILES ? 0 : sys::ErrnoFromSystemError(code);
}

int OpenFolder::StatEntry(const std::string& name, bool followLinks, FileInfo* info) const {
  if (!isOpen()) return EBADF;
  const int result =
      followLinks ? sys::Stat(path_ + '/' + name, info) : sys::StatLink(path_ + '/' + name, info);
  return result == 0 ? 0 : errno;
}

int OpenFolder::RemoveEntry(const std::string& name) const {
  if (!isOpen()) return EBADF;
  return sys::RemoveFile(path_ + '/' + name) == 0 ? 0 : errno;
}

}  // namespace lumetry
