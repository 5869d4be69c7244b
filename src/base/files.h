// Writing files so that a reader never sees half of one: the bytes go to a temporary file in
// the target's directory, which is then moved into place in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumetry {

enum class WriteOutcome {
  kWritten,        // the file now holds the bytes
  kAlreadyExists,  // a file of that name was there (or appeared meanwhile); it was left alone
};

// What tells one version of a file from another without reading it: its size and the time it
// was last written. A file keeps both when it is renamed or copied with its times.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // nanoseconds since the epoch

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of what is at `path` (the link itself for a symbolic link), or nothing when there is
// nothing there or it cannot be looked at.
std::optional<FileStamp> StampOf(const std::string& path);

// The stamp of the file `path` leads to: for a symbolic link, the file it points to, so that a
// change to that file shows.
std::optional<FileStamp> TargetStampOf(const std::string& path);

// Called with the stamp of a finished file just before it takes its name, and from then on the
// file at that name has that stamp. A failure returned here leaves the file unnamed, and is the
// write's failure. Lets a caller note what it is about to put in place before anyone can see it.
using BeforePlacing = std::function<Status(const FileStamp& stamp)>;

// Creates `path` holding `bytes`, readable by everyone (0644, whatever the umask), unless
// something already exists at `path`. An existing file is never replaced, even one that appears
// while we write. On failure nothing is left behind, and the error says which step failed
// ("cannot write", "cannot give the file its name", ...) and the system's reason.
Result<WriteOutcome> WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                  const BeforePlacing& beforePlacing = {});

// Replaces the file at `path`, whose stamp must still be `expected`, with a new file (0644)
// holding `bytes`, in one step: a reader sees either the old file whole or the new one whole. A
// file with another stamp, or none, is left alone (kAlreadyExists). On failure the old file is
// untouched and nothing else is left behind.
Result<WriteOutcome> ReplaceFileIfUnchanged(const std::string& path,
                                            std::span<const std::uint8_t> bytes,
                                            const FileStamp& expected,
                                            const BeforePlacing& beforePlacing = {});

// Writes `bytes` to `path`, replacing what was there in one step: a reader sees either the old
// file whole or the new one whole. The new file keeps the old one's permissions (0644 for a new
// file). On failure the old file is untouched and nothing else is left behind.
Status ReplaceFile(const std::string& path, std::string_view bytes);

// Flushes a directory's entries to the disk, so that names given to files in it survive a power
// cut. Failures are ignored: some file systems cannot flush a directory, and the files
// themselves are already on the disk.
void SyncDirectory(const std::string& directory);

// Reads the whole regular file at `path`, named `what` in errors ("photo", "settings file").
// Anything else (a FIFO, a device, a directory) is refused without being read, so that a caller
// never blocks on it; so is a file larger than `maxBytes` (ErrorKind::kTooLarge).
Result<std::vector<std::uint8_t>> ReadRegularFile(const std::string& path, std::uint64_t maxBytes,
                                                  std::string_view what);

// Reads the first `bytes` bytes of the regular file at `path` (fewer when it is shorter), refusing
// what ReadRegularFile refuses but never a file for its size.
Result<std::vector<std::uint8_t>> ReadRegularFileStart(const std::string& path, std::uint64_t bytes,
                                                       std::string_view what);

// True when the regular file at `path` holds exactly `bytes`, as ReadRegularFile would read it.
// A file of another size is not read, and one of any size is read a piece at a time: knowing
// that a file is as it would be written takes no copy of it in memory.
bool FileHolds(const std::string& path, std::string_view bytes);

// `path` made absolute, with links, "." and ".." resolved; `path` itself when it cannot be.
std::string ResolvedPath(const std::string& path);

// True when `path` is a regular file (not a link to one) that holds no byte.
bool IsEmptyFile(const std::string& path);

// True when something (a file, a directory, anything) exists at `path`.
bool PathExists(const std::string& path);

// Lets the process hold as many open files as the system allows it: a run over a folder tree
// holds the lock of every album it writes. Called once, at the start of a program.
void AllowManyOpenFiles();

// Makes `folder` and the folders above it that are missing, as `mkdir -p` does. Fails naming
// the first that could not be made, or that is there but is not a folder.
Status MakeFolders(const std::string& folder);

// Whether what a run writes or removes in the folder `relative` inside the folder `top` (a
// gallery, a site) stays inside `top`: every name of `relative` is a plain one (none empty, "."
// or "..", nor one the system takes for another, and `relative` is not absolute), and every
// folder on the way from `top` that is there, the last one too, is a real folder, not a symbolic
// link even to a folder (on Windows, a reparse point), nor anything else. From the first name
// that is not there on, there is nothing to lead elsewhere: the folders a run makes are real
// ones. `top` itself is whatever the user named. Fails naming the path and why: "not used: it
// is a link, and <contents> stay inside the gallery", "it is not a folder", or "it is not a path
// inside the gallery". An empty `relative` is `top` itself, always inside.
Status StaysInside(const std::string& top, std::string_view relative, std::string_view contents);

// Removes every temporary file of ours in `directory`: those an earlier run left when it was
// killed. Only for a caller that holds the lock of the gallery the folder belongs to, so that no
// other run can be writing there. A linked `directory` is not looked into.
void RemoveTemporaries(const std::string& directory);

// True for the names our temporary files have, so a scan can leave them out.
bool IsTemporaryName(std::string_view name);

// The text of errno value `code`, e.g. "Permission denied".
std::string ErrnoText(int code);

}  // namespace lumetry
