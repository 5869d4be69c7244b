#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumetry {
namespace {

// Temporary files are named ".lumetry-<pid>-XXXXXX" so that a later run can tell whose they
// are, and so that a listing of the folder shows them as hidden.
constexpr std::string_view kTempPrefix = ".lumetry-";

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Owns a temporary file from creation until it is moved into place or removed.
class TempFile {
 public:
  explicit TempFile(const std::string& targetPath) {
    path_ = DirectoryOf(targetPath) + "/" + std::string(kTempPrefix) + std::to_string(getpid()) +
            "-XXXXXX";
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      path_.clear();
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }

  bool opened() const { return fd_ >= 0; }
  int openError() const { return error_; }
  const std::string& path() const { return path_; }

  // Writes everything, flushes it to the disk and closes the file; returns 0 or the errno of
  // the failure. The flush comes before the file gets its real name: otherwise a power cut
  // could leave the name pointing at an empty file, and since copies are never replaced, that
  // empty copy would stay for good.
  int WriteAndClose(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = write(fd_, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    while (fdatasync(fd_) != 0) {
      if (errno != EINTR) return errno;
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return errno;
    return 0;
  }

  // The file now lives under another name; nothing is left to remove.
  void Release() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

Error WriteError(const std::string& path, int code) {
  return Error{path, "cannot write", ErrnoText(code)};
}

}  // namespace

std::string ErrnoText(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text;
}

void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

Result<WriteOutcome> WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (PathExists(path)) return WriteOutcome::kAlreadyExists;
  TempFile temp(path);
  if (!temp.opened()) return WriteError(path, temp.openError());
  // mkostemp creates the file readable by its owner only; copies are published on the web.
  chmod(temp.path().c_str(), 0644);
  if (int code = temp.WriteAndClose(bytes.data(), bytes.size())) return WriteError(path, code);

  // A hard link refuses to replace an existing name, which is exactly the rule for copies;
  // the temporary name is then dropped (TempFile's destructor unlinks it).
  if (link(temp.path().c_str(), path.c_str()) == 0) return WriteOutcome::kWritten;
  const int code = errno;
  if (code == EEXIST) return WriteOutcome::kAlreadyExists;
  if (code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS) {
    // File systems without hard links (FAT, some network shares): rename with no-replace.
    if (renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      temp.Release();
      return WriteOutcome::kWritten;
    }
    if (errno == EEXIST) return WriteOutcome::kAlreadyExists;
    if (errno != EINVAL && errno != ENOSYS) return WriteError(path, errno);
    // No no-replace rename either (FUSE, NFS): claim the name with an exclusive create, which
    // fails if anything is there, then move the finished file over our own placeholder.
    const int placeholder = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (placeholder < 0) {
      if (errno == EEXIST) return WriteOutcome::kAlreadyExists;
      return WriteError(path, errno);
    }
    close(placeholder);
    if (rename(temp.path().c_str(), path.c_str()) != 0) {
      const int renameCode = errno;
      unlink(path.c_str());
      return WriteError(path, renameCode);
    }
    temp.Release();
    return WriteOutcome::kWritten;
  }
  return WriteError(path, code);
}

Status ReplaceFile(const std::string& path, std::string_view bytes) {
  TempFile temp(path);
  if (!temp.opened()) return WriteError(path, temp.openError());
  if (int code = temp.WriteAndClose(bytes.data(), bytes.size())) return WriteError(path, code);
  // Keep the permissions an existing file had, like an editor saving over it would.
  struct stat st;
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  chmod(temp.path().c_str(), mode);
  if (rename(temp.path().c_str(), path.c_str()) != 0) return WriteError(path, errno);
  temp.Release();
  return {};
}

bool IsTemporaryName(std::string_view name) {
  return name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

void RemoveStaleTemporaries(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    // ".lumetry-<pid>-XXXXXX": keep the files of a process that is still alive.
    const char* digits = entry->d_name + kTempPrefix.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-') continue;
    // Files of a live process are kept, our own included: in containers that share a folder,
    // several runs can all be process 1.
    const bool alive = pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    if (alive) continue;
    stale.emplace_back(name);
  }
  closedir(dir);
  for (const std::string& name : stale) unlink((directory + "/" + name).c_str());
}

}  // namespace lumetry
