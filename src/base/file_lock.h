// A lock held through a file, shared between processes: the kernel lets go of it when the holder
// closes the file or dies, however it dies, so a killed run never leaves a gallery locked.
#pragma once

#include <string>

#include "base/result.h"

namespace lumetry {

enum class LockMode {
  kShared,     // readers: any number at once, never beside a writer
  kExclusive,  // one writer, alone
};

enum class LockState {
  kHeld,         // the lock is ours until the object goes
  kBusy,         // another process holds it in a mode that rules ours out
  kUnavailable,  // the file cannot be made or locked here; `why` says what went wrong
};

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Tries once, without waiting, to lock the file at `path`. An exclusive lock makes the file
  // (0644) where it is missing; a shared one only opens a file that is there, so a reader writes
  // nothing, and holds no lock where there is none (kHeld, held() false): no writer ever ran. A
  // symbolic link at `path` is never followed.
  LockState TryLock(const std::string& path, LockMode mode);

  // True while a lock is held.
  bool held() const { return fd_ >= 0; }
  // Why the last TryLock gave kUnavailable.
  const Error& why() const { return why_; }

  // Lets go of the lock.
  void Release();

 private:
  int fd_ = -1;
  Error why_;
};

}  // namespace lumetry
