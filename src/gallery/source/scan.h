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

// True for what a run writes into a gallery folder, which is never a photo and never an album:
// as a folder, the copies' medium/ and small/ and the viewer's js/, css/ and images/; as a file,
// the page index.html and the further pages of an album split over several (index-2.html, ...),
// and the viewer's files some pages keep beside them (lightbox.js, ...); and, either way, every
// name IsOwnFileName accepts, and a folder named like a page, which would stand where the page
// goes. A file named like one of our folders is somebody else's.
bool IsOwnOutputName(std::string_view name, bool isFolder);

// The names in `directory` that match `fileFilter`, sorted by unsigned byte order (IMG_1.jpg,
// IMG_10.jpg, IMG_2.jpg; Zebra.jpg before apple.jpg). Directories match like files; "." and ".."
// and our own outputs (IsOwnOutputName) never appear. A filter of blanks only fails with
// kBlankFilterMessage (ErrorKind::kBlankFilter); a directory that cannot be read fails with an
// error naming it and the cause.
Result<std::vector<std::string>> ScanSourceDirectory(const std::string& directory,
                                                     const std::string& fileFilter);

}  // namespace lumetry
