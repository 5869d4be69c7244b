#include "base/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetry {
namespace {

// Both tables are filled in at compile time, so no call can see them half made, not even one
// from another static object's constructor.
constexpr FileSystemCalls kRealCalls{
    .mkostemp = &::mkostemp,
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .write = &::write,
    .read = &::read,
    .fstat = &::fstat,
    .fdatasync = &::fdatasync,
    .fchmod = &::fchmod,
    .close = &::close,
    .link = &::link,
    .renameat2 = &::renameat2,
    .rename = &::rename,
    .unlink = &::unlink,
    .unlinkat = &::unlinkat,
    .flock = &::flock,
};

constinit FileSystemCalls currentCalls = kRealCalls;

}  // namespace

const FileSystemCalls& RealSystemCalls() { return kRealCalls; }

FileSystemCalls& SystemCalls() { return currentCalls; }

}  // namespace lumetry
