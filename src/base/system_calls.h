// The system calls behind crash-safe file writing (files.cpp) and file locks, gathered in one table
// so that a test can make any of them fail: a full disk at the third write, a file system without
// hard links, a file that appears at the last moment. Everything else calls the real functions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace lumetry {

// One pointer per call, with the C library's signature (`open` takes its mode always, since a
// pointer cannot be variadic). Each returns what the real call returns and sets errno as it does.
struct FileSystemCalls {
  int (*mkostemp)(char* pathTemplate, int flags);
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  int (*fstat)(int fd, struct stat* status);
  int (*fdatasync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*close)(int fd);
  int (*link)(const char* from, const char* to);
  int (*renameat2)(int fromDirectory, const char* from, int toDirectory, const char* to,
                   unsigned flags);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*unlinkat)(int directory, const char* path, int flags);
  int (*flock)(int fd, int operation);
};

// The C library's own functions.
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

}  // namespace lumetry
