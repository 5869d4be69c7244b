// Puts the viewer's files (viewer_files.h) beside a page where they are missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gallery/store/viewer_files.h"

namespace lumetry {

struct ViewerOutcome {
  std::vector<std::string> added;  // relative paths of the files written, in ViewerFilesFor order
  std::vector<Error> problems;     // files that could not be written, by relative path
};

// Writes those of the viewer's files that are missing in `directory` (separator runs
// collapsed), making the js/, css/ and images/ folders where needed. A file that exists, the
// user's own viewer for instance, is never replaced, and nothing is written outside
// `directory`: a subfolder that is a symbolic link, or is not a folder, is left alone and its
// files are problems. Each file is written whole or not at all.
ViewerOutcome PlaceViewerFiles(const std::string& directory, std::string_view templateName);

}  // namespace lumetry
