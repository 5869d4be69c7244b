// The photo viewers Lumetry ships, built into the program, which a page finds beside it:
// lightbox2 2.12.0 with jQuery (MIT; third_party/lightbox2) for the LightBox2 pages,
// PhotoSwipe 5.4.4 (MIT; third_party/photoswipe) for the Responsive page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace lumetry
