#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/system_calls.h"
#include "base/text.h"

namespace lumetry {
namespace {

// Temporary files are named ".lumetry-<pid>-XXXXXX": a listing of the folder shows them as
// hidden, and the next run that holds the gallery's lock knows them for its own leftovers.
constexpr std::string_view kTempPrefix = ".lumetry-";

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What each step says when it fails, after the path and before the errno text. Creating the
// temporary file says "cannot write" like the writing itself: to the user both mean that the
// folder takes no new file, and the temporary file is our own business.
constexpr const char* kCannotCreate = "cannot write";
constexpr const char* kCannotWrite = "cannot write";
constexpr const char* kCannotSetMode = "cannot set the file's permissions";
constexpr const char* kCannotFlush = "cannot flush the file to the disk";
constexpr const char* kCannotClose = "cannot close the file";
constexpr const char* kCannotName = "cannot give the file its name";
constexpr const char* kCannotReserve = "cannot reserve the file's name";

Error StepError(const std::string& path, const char* what, int code) {
  return Error{path, what, ErrnoText(code)};
}

// Why the system would take the last name in `path` for something else (Windows: "CON.jpg" is
// the console, "a.jpg." is "a.jpg"), or empty.
std::string RefusedLastName(const std::string& path) { return sys::RefusedName(LastName(path)); }

FileStamp StampFrom(const FileInfo& info) { return {info.size, info.mtimeNs}; }

// Owns a temporary file beside its target from creation until it is moved into place or
// removed. Errors name the target, the file the user asked for.
class TempFile {
 public:
  explicit TempFile(const std::string& targetPath) : target_(targetPath) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    FileSystemCalls& calls = SystemCalls();
    if (fd_ >= 0) calls.close(fd_);
    if (!path_.empty()) calls.unlink(path_.c_str());
  }

  // Creates the file, with permissions `mode` whatever the umask.
  Status Create(mode_t mode) {
    path_ = DirectoryOf(target_) + "/" + std::string(kTempPrefix) +
            std::to_string(sys::ProcessId()) + "-XXXXXX";
    fd_ = SystemCalls().mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const int code = errno;
      path_.clear();
      return StepError(target_, kCannotCreate, code);
    }
    return SetMode(mode);
  }

  // Writes everything, flushes it to the disk and closes the file. The flush comes before the
  // file gets its real name: otherwise a power cut could leave the name pointing at an empty
  // file, and since copies are never replaced, that empty copy would stay for good.
  Status WriteAndClose(const void* data, std::size_t size) {
    FileSystemCalls& calls = SystemCalls();
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = calls.write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return StepError(target_, kCannotWrite, errno);
      // A regular file takes nothing only when the device is full; asking again would loop.
      if (n == 0) return StepError(target_, kCannotWrite, ENOSPC);
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    while (calls.fdatasync(fd_) != 0) {
      if (errno != EINTR) return StepError(target_, kCannotFlush, errno);
    }
    FileInfo info;
    if (calls.fstat(fd_, &info) == 0) stamp_ = StampFrom(info);
    // Linux frees the descriptor even when close() fails, so it is never called twice. EINTR
    // loses nothing here: fdatasync has already put the bytes on the disk.
    if (calls.close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
      return StepError(target_, kCannotClose, errno);
    }
    return {};
  }

  // Creates the file with permissions `mode`, writes `size` bytes to the disk and closes it, then
  // tells `beforePlacing`, if any, the finished file's stamp: all that comes before a name.
  Status Prepare(mode_t mode, const void* data, std::size_t size,
                 const BeforePlacing& beforePlacing = {}) {
    if (Status made = Create(mode); !made) return made;
    if (Status written = WriteAndClose(data, size); !written) return written;
    if (beforePlacing) return beforePlacing(stamp_);
    return {};
  }

  // Moves the finished file over whatever has the target's name, in one step.
  Status RenameOverTarget() {
    if (SystemCalls().rename(path_.c_str(), target_.c_str()) != 0) {
      return StepError(target_, kCannotName, errno);
    }
    Release();
    return {};
  }

  const std::string& path() const { return path_; }

  // The file now lives under another name; nothing is left to remove.
  void Release() { path_.clear(); }

 private:
  // A file its readers cannot open is no use on a web server, so a refused chmod fails the
  // write, unless the file already lets in everyone `mode` would: some file systems (FAT, CIFS
  // shares) show every file with one fixed mode and may refuse to change it.
  Status SetMode(mode_t mode) {
    if (SystemCalls().fchmod(fd_, mode) == 0) return {};
    const int code = errno;
    const mode_t readers = mode & 0444;
    FileInfo info;
    if (SystemCalls().fstat(fd_, &info) == 0 && (info.permissions & readers) == readers) return {};
    return StepError(target_, kCannotSetMode, code);
  }

  std::string target_;
  std::string path_;
  int fd_ = -1;
  FileStamp stamp_;  // the finished file's, which its final name keeps
};

bool NoHardLinks(int code) {
  return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

bool NoNoReplaceRename(int code) {
  return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

// File systems with neither hard links nor a no-replace rename (FUSE, NFS): claim the name with
// an exclusive create, which fails if anything is there, then move the finished file over our
// own placeholder.
Result<WriteOutcome> MoveOverPlaceholder(TempFile& temp, const std::string& path) {
  FileSystemCalls& calls = SystemCalls();
  const int placeholder = calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (placeholder < 0) {
    if (errno == EEXIST) return WriteOutcome::kAlreadyExists;
    return StepError(path, kCannotReserve, errno);
  }
  // Nothing was written to the placeholder, so a failed close loses nothing.
  calls.close(placeholder);
  if (calls.rename(temp.path().c_str(), path.c_str()) != 0) {
    const int code = errno;
    calls.unlink(path.c_str());
    return StepError(path, kCannotName, code);
  }
  temp.Release();
  return WriteOutcome::kWritten;
}

// Gives the finished temporary file the name `path` unless something already has it.
Result<WriteOutcome> MoveIntoPlace(TempFile& temp, const std::string& path) {
  FileSystemCalls& calls = SystemCalls();
  // A hard link refuses to replace an existing name, which is exactly the rule for copies;
  // the temporary name is then dropped (TempFile's destructor unlinks it).
  if (calls.link(temp.path().c_str(), path.c_str()) == 0) return WriteOutcome::kWritten;
  if (errno == EEXIST) return WriteOutcome::kAlreadyExists;
  if (!NoHardLinks(errno)) return StepError(path, kCannotName, errno);
  // File systems without hard links (FAT, some network shares): rename with no-replace.
  if (calls.renameNoReplace(temp.path().c_str(), path.c_str()) == 0) {
    temp.Release();
    return WriteOutcome::kWritten;
  }
  if (errno == EEXIST) return WriteOutcome::kAlreadyExists;
  if (!NoNoReplaceRename(errno)) return StepError(path, kCannotName, errno);
  return MoveOverPlaceholder(temp, path);
}

}  // namespace

std::string ErrnoText(int code) {
  char buffer[256];
#ifdef _WIN32
  // The C library's texts on Windows are worded otherwise ("No space on device"); the texts of
  // the errors a run meets are glibc's, so that a report reads the same on every system.
  switch (code) {
    case EACCES:
      return "Permission denied";
    case ENOENT:
      return "No such file or directory";
    case ENOSPC:
      return "No space left on device";
    case EEXIST:
      return "File exists";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case EINVAL:
      return "Invalid argument";
    case EIO:
      return "Input/output error";
    case EROFS:
      return "Read-only file system";
    case ENAMETOOLONG:
      return "File name too long";
    case EILSEQ:
      return "Invalid or incomplete multibyte or wide character";
    case EBUSY:
      return "Device or resource busy";
    case ENOTSUP:
      return "Operation not supported";
    case ELOOP:
      return "Too many levels of symbolic links";
    case EMFILE:
      return "Too many open files";
    case ENOMEM:
      return "Cannot allocate memory";
    case EXDEV:
      return "Invalid cross-device link";
    case ENOTEMPTY:
      return "Directory not empty";
    case EPERM:
      return "Operation not permitted";
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    default:
      if (strerror_s(buffer, sizeof buffer, code) != 0) return "error " + std::to_string(code);
      return buffer;
  }
#else
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text;
#endif
}

void SyncDirectory(const std::string& directory) { sys::SyncFolder(directory); }

namespace {

Result<std::vector<std::uint8_t>> ReadRegular(const std::string& path, std::uint64_t maxBytes,
                                              std::string_view what, bool startOnly) {
  constexpr const char* kCannotRead = "cannot read";
  if (std::string refused = RefusedLastName(path); !refused.empty()) {
    return Error{path, kCannotRead, std::move(refused)};
  }
  auto notRegular = [&](const FileInfo& info) {
    return Error{path, kCannotRead,
                 info.directory() ? "it is a directory, not a " + std::string(what)
                                  : std::string("it is not a regular file")};
  };
  // Look before opening: opening a FIFO for reading can block or disturb its writer.
  FileInfo st;
  if (sys::Stat(path, &st) != 0) return StepError(path, kCannotRead, errno);
  if (!st.regular()) return notRegular(st);
  FileSystemCalls& calls = SystemCalls();
  // O_NONBLOCK in case the name was replaced by a FIFO since; fstat below catches that.
  const int fd = calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return StepError(path, kCannotRead, errno);
  struct Closer {
    int fd;
    ~Closer() { SystemCalls().close(fd); }
  } closer{fd};
  if (calls.fstat(fd, &st) != 0) return StepError(path, kCannotRead, errno);
  if (!st.regular()) return notRegular(st);
  const auto size = static_cast<std::uint64_t>(st.size);
  if (size > maxBytes && !startOnly) {
    return Error{path, kCannotRead, "the file is too large to be a " + std::string(what),
                 ErrorKind::kTooLarge};
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min(size, maxBytes)));
  std::size_t filled = 0;
  while (filled < data.size()) {
    const ssize_t n = calls.read(fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return StepError(path, kCannotRead, errno);
    if (n == 0) break;  // the file shrank while we read it
    filled += static_cast<std::size_t>(n);
  }
  data.resize(filled);
  return data;
}

}  // namespace

Result<std::vector<std::uint8_t>> ReadRegularFile(const std::string& path, std::uint64_t maxBytes,
                                                  std::string_view what) {
  return ReadRegular(path, maxBytes, what, false);
}

Result<std::vector<std::uint8_t>> ReadRegularFileStart(const std::string& path, std::uint64_t bytes,
                                                       std::string_view what) {
  return ReadRegular(path, bytes, what, true);
}

bool FileHolds(const std::string& path, std::string_view bytes) {
  if (!RefusedLastName(path).empty()) return false;
  FileInfo st;
  if (sys::Stat(path, &st) != 0 || !st.regular() ||
      static_cast<std::uint64_t>(st.size) != bytes.size()) {
    return false;
  }
  FileSystemCalls& calls = SystemCalls();
  const int fd = calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { SystemCalls().close(fd); }
  } closer{fd};
  if (calls.fstat(fd, &st) != 0 || !st.regular()) return false;
  std::vector<char> piece(std::min<std::size_t>(bytes.size() + 1, 64 << 10));
  std::size_t compared = 0;
  for (;;) {
    const ssize_t n = calls.read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return compared == bytes.size();
    const auto got = static_cast<std::size_t>(n);
    if (got > bytes.size() - compared ||
        std::string_view(piece.data(), got) != bytes.substr(compared, got)) {
      return false;  // longer than `bytes` (it grew), or other bytes
    }
    compared += got;
  }
}

std::string ResolvedPath(const std::string& path) {
  std::string resolved = sys::RealPath(path);
  return resolved.empty() ? path : resolved;
}

bool IsEmptyFile(const std::string& path) {
  FileInfo st;
  return sys::StatLink(path, &st) == 0 && st.regular() && st.size == 0;
}

bool PathExists(const std::string& path) {
  FileInfo st;
  return sys::StatLink(path, &st) == 0;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  FileInfo st;
  if (sys::StatLink(path, &st) != 0) return std::nullopt;
  return StampFrom(st);
}

std::optional<FileStamp> TargetStampOf(const std::string& path) {
  FileInfo st;
  if (sys::Stat(path, &st) != 0) return std::nullopt;
  return StampFrom(st);
}

Status StaysInside(const std::string& top, std::string_view relative, std::string_view contents) {
  if (relative.empty()) return {};
  if (IsAbsolutePath(relative)) {
    return Error{std::string(relative), "not used", "it is not a path inside the gallery"};
  }
  std::vector<std::string_view> names;
  for (std::size_t start = 0;;) {
    const std::size_t end = relative.find_first_of(kSeparators, start);
    names.push_back(relative.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (const std::string_view name : names) {
    if (name.empty() || name == "." || name == ".." || !sys::RefusedName(name).empty()) {
      return Error{top + kSeparator + std::string(relative), "not used",
                   "it is not a path inside the gallery"};
    }
  }
  // Looked at name by name from the top, each as it is itself: a folder on the way that was
  // looked at is not a link, so the next name is looked for inside it.
  std::string path = top;
  for (const std::string_view name : names) {
    path += kSeparator;
    path += name;
    FileInfo st;
    // Nothing there (or nothing that can be looked at, and so nothing to go through either).
    if (sys::StatLink(path, &st) != 0) return {};
    if (st.link()) {
      return Error{path, "not used",
                   "it is a link, and " + std::string(contents) + " stay inside the gallery"};
    }
    if (!st.directory()) return Error{path, "not used", "it is not a folder"};
  }
  return {};
}

Result<WriteOutcome> WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                  const BeforePlacing& beforePlacing) {
  if (std::string refused = RefusedLastName(path); !refused.empty()) {
    return Error{path, kCannotWrite, std::move(refused)};
  }
  if (PathExists(path)) return WriteOutcome::kAlreadyExists;
  TempFile temp(path);
  // Copies are published on the web: everyone may read them, whatever the umask says.
  if (Status ready = temp.Prepare(0644, bytes.data(), bytes.size(), beforePlacing); !ready) {
    return ready.error();
  }
  return MoveIntoPlace(temp, path);
}

Result<WriteOutcome> ReplaceFileIfUnchanged(const std::string& path,
                                            std::span<const std::uint8_t> bytes,
                                            const FileStamp& expected,
                                            const BeforePlacing& beforePlacing) {
  if (StampOf(path) != expected) return WriteOutcome::kAlreadyExists;
  TempFile temp(path);
  if (Status ready = temp.Prepare(0644, bytes.data(), bytes.size(), beforePlacing); !ready) {
    return ready.error();
  }
  // Looked at again as late as can be: a file put there by someone else while we encoded stays.
  if (StampOf(path) != expected) return WriteOutcome::kAlreadyExists;
  if (Status named = temp.RenameOverTarget(); !named) return named.error();
  return WriteOutcome::kWritten;
}

Status ReplaceFile(const std::string& path, std::string_view bytes) {
  // Keep the permissions an existing file had, like an editor saving over it would.
  FileInfo st;
  const auto mode = static_cast<mode_t>(sys::Stat(path, &st) == 0 ? st.permissions : 0644);
  TempFile temp(path);
  if (Status ready = temp.Prepare(mode, bytes.data(), bytes.size()); !ready) return ready;
  return temp.RenameOverTarget();
}

bool IsTemporaryName(std::string_view name) {
  // ".lumetry-<pid>-": other files of ours that start like it (the record of copies) are not
  // temporary.
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  name.remove_prefix(kTempPrefix.size());
  const std::size_t digits = name.find_first_not_of("0123456789");
  return digits != 0 && digits != std::string_view::npos && name[digits] == '-';
}

void RemoveTemporaries(const std::string& directory) {
  OpenFolder folder;
  if (folder.Open(directory, false) != 0) return;
  std::vector<FolderEntry> entries;
  folder.List(&entries);
  // Removed by name inside the folder opened above, whatever its path leads to by now.
  for (const FolderEntry& entry : entries) {
    if (IsTemporaryName(entry.name)) folder.RemoveEntry(entry.name);
  }
}

Status MakeFolders(const std::string& folder) {
  for (std::size_t end = 1; end <= folder.size(); ++end) {
    if (end < folder.size() && !IsSeparator(folder[end])) continue;
    const std::string path = folder.substr(0, end);
#ifdef _WIN32
    // "C:" alone is a drive, not a folder to make; elsewhere it is a folder's name like any other.
    if (path.size() == 2 && path[1] == ':') continue;
#endif
    if (sys::MakeFolder(path) == 0) continue;
    if (const int cause = errno; cause != EEXIST) {
      // A folder above that may not be made may still be there to go through: the last one
      // says what is wrong.
      if (end == folder.size()) return Error{path, "cannot make the folder", ErrnoText(cause)};
      continue;
    }
    FileInfo info;
    if (sys::Stat(path, &info) != 0 || !info.directory()) {
      return Error{path, "cannot make the folder", "it is there and is not a folder"};
    }
  }
  return {};
}

void AllowManyOpenFiles() { sys::AllowManyOpenFiles(); }

}  // namespace lumetry
