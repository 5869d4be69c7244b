// Lists the photos of the source directory that match the file filter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumetry {

inline constexpr std::string_view kBlankFilterMessage =
    "File-mask not set.  *.* or *.jpg, etc may be used.";

// Wildcard match of one name: "*" stands for any run of characters, "?" for exactly one, ASCII
// letters match regardless of case, and a pattern ending in ".*" also matches the names that
// have no dot there ("*.*" matches every name).
bool MatchesFileFilter(std::string_view filter, std::string_view name);

// True for the files a run keeps beside the photos for itself: its temporary files, the record
// of copies, the gallery's lock and its settings file. They are never photos, whatever the filter.
bool IsOwnFileName(std::string_view name);

// The names in `directory` that match `fileFilter`, sorted by unsigned byte order (IMG_1.jpg,
// IMG_10.jpg, IMG_2.jpg; Zebra.jpg before apple.jpg). Directories match like files; "." and ".."
// and our own files (IsOwnFileName) never appear. A filter of blanks only fails with
// kBlankFilterMessage (ErrorKind::kBlankFilter); a directory that cannot be read fails with an
// error naming it and the cause.
Result<std::vector<std::string>> ScanSourceDirectory(const std::string& directory,
                                                     const std::string& fileFilter);

}  // namespace lumetry
