// Writing files so that a reader never sees half of one: the bytes go to a temporary file in
// the target's directory, which is then moved into place in one step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumetry {

enum class WriteOutcome {
  kWritten,        // the file now holds the bytes
  kAlreadyExists,  // a file of that name was there (or appeared meanwhile); it was left alone
};

// Creates `path` holding `bytes`, readable by everyone (0644, whatever the umask), unless
// something already exists at `path`. An existing file is never replaced, even one that appears
// while we write. On failure nothing is left behind, and the error says which step failed
// ("cannot write", "cannot give the file its name", ...) and the system's reason.
Result<WriteOutcome> WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes `bytes` to `path`, replacing what was there in one step: a reader sees either the old
// file whole or the new one whole. The new file keeps the old one's permissions (0644 for a new
// file). On failure the old file is untouched and nothing else is left behind.
Status ReplaceFile(const std::string& path, std::string_view bytes);

// Flushes a directory's entries to the disk, so that names given to files in it survive a power
// cut. Failures are ignored: some file systems cannot flush a directory, and the files
// themselves are already on the disk.
void SyncDirectory(const std::string& directory);

// True when something (a file, a directory, anything) exists at `path`.
bool PathExists(const std::string& path);

// Removes temporary files that an earlier run of ours left in `directory` when it was killed.
// Temporary files of a run that is still going on are kept.
void RemoveStaleTemporaries(const std::string& directory);

// True for the names our temporary files have, so a scan can leave them out.
bool IsTemporaryName(std::string_view name);

// The text of errno value `code`, e.g. "Permission denied".
std::string ErrnoText(int code);

}  // namespace lumetry
