// The photo viewers Lumetry ships, built into the program, and put beside a page where they are
// missing: lightbox2 2.12.0 with jQuery (MIT; third_party/lightbox2) for the LightBox2 pages,
// PhotoSwipe 5.4.4 (MIT; third_party/photoswipe) for the Responsive page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumetry {

// One of the viewer's files, by its path relative to the gallery folder ("js/lightbox.js").
struct ViewerFile {
  std::string path;
  std::span<const std::uint8_t> bytes;
};

// The files a page of `templateName` looks for, where it looks for them; none for a template
// that shows the photos without a viewer. The LightBox2 and LightBox2Simple pages look in js/
// and css/, the two Slideshow pages beside the page; the stylesheet finds its pictures in
// images/ either way. The Responsive page looks in js/ and css/. The pages also name prototype.js
// and scriptaculous.js, which this viewer does not need: small files of ours stand in for them, so
// that no request fails.
std::vector<ViewerFile> ViewerFilesFor(std::string_view templateName);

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
