#include "base/file_lock.h"

#include <cerrno>
#include <utility>

#include "base/files.h"
#include "base/system_calls.h"

namespace lumetry {

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), why_(std::move(other.why_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    why_ = std::move(other.why_);
  }
  return *this;
}

void FileLock::Release() {
  // Closing the file lets go of the lock; the file itself stays, since removing it would let a
  // process that opened it just before lock a file that no longer has the name.
  if (fd_ >= 0) SystemCalls().close(std::exchange(fd_, -1));
}

LockState FileLock::TryLock(const std::string& path, LockMode mode) {
  Release();
  FileSystemCalls& calls = SystemCalls();
  const bool exclusive = mode == LockMode::kExclusive;
  // O_NONBLOCK: whatever sits at the name, opening it must not wait (a FIFO would).
  const int flags = (exclusive ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = calls.open(path.c_str(), flags, 0644);
  if (fd < 0) {
    const int code = errno;
    if (!exclusive && code == ENOENT) return LockState::kHeld;
    why_ = Error{path, "cannot lock", code == ELOOP ? "it is a link" : ErrnoText(code)};
    return LockState::kUnavailable;
  }
  while (calls.flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    calls.close(fd);
    if (code == EWOULDBLOCK) return LockState::kBusy;
    why_ = Error{path, "cannot lock", ErrnoText(code)};
    return LockState::kUnavailable;
  }
  fd_ = fd;
  return LockState::kHeld;
}

}  // namespace lumetry
