// The record of one gallery job: where the photos are, which to take, how large and how good
// the copies are, and what the page looks like.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/copies/renditions.h"
#include "page/page_writer.h"

namespace lumetry {

// The limits of a number setting, for every front end: a box accepts typed values from
// `typingMinimum` on (so that "2" can be typed on the way to "200"), and a value is brought into
// minimum..maximum when it is used. `startValue` is what a new gallery starts from.
struct NumberLimits {
  int typingMinimum;
  int minimum;
  int maximum;
  int startValue;
};
inline constexpr NumberLimits kColumnsLimits{1, 1, 99, 5};
inline constexpr NumberLimits kSmallWidthLimits{1, 50, 800, 100};
inline constexpr NumberLimits kMediumWidthLimits{1, 200, 2000, 500};
inline constexpr NumberLimits kQualityStepLimits{0, 0, 15, 5};  // JPEG quality 90 + step
inline constexpr NumberLimits kRowsPerPageLimits{1, 1, 99, 5};
inline constexpr NumberLimits kSlideshowSecondsLimits{1, 1, 60, 4};

// The copies a new Responsive gallery gets where nobody chose their widths: thumbnails sharp in
// the page's rows (about 190 px high on a laptop, a quarter of a phone's width) at one device
// pixel to the pixel and, by their copies at density 2, on a phone of three; medium copies that
// fill a 1440 x 900 laptop at density 1 and, at density 2, a phone of three. The other templates
// keep the start values of the limits above.
inline constexpr int kResponsiveSmallWidth = 480;
inline constexpr int kResponsiveMediumWidth = 1600;

// The page templates in the order the form lists them; the first is where a new gallery starts.
inline constexpr auto& kTemplates = page::kTemplates;

enum class PhotoOrder { kName, kDate, kDateNewestFirst };

// Texts given to photos by name, in place of what the photos say of themselves.
using PhotoTextMap = std::map<std::string, std::string>;

// The names the settings file and the command line give each order, in the order above.
inline constexpr std::string_view kPhotoOrderNames[] = {"name", "date", "date-desc"};

// What is wrong with `url` as the address a gallery is published at, or nothing: an absolute
// http or https address of a host, without a query or a fragment, in printable ASCII other than
// the characters that would end an attribute or a line of markup. Empty is fine: no address.
std::optional<std::string> BaseUrlProblem(std::string_view url);

// `url`, a base address that BaseUrlProblem takes, ending with a '/'.
std::string BaseUrlFolder(std::string_view url);

// Every field but the folder, resizePhotos (a run's own choice) and templateIndex (which follows
// the name) is a setting of the table in setting_table.h, by which the settings file, the
// command line, the form and a tree's albums take it.
struct GallerySettings {
  std::string sourceDirectory;       // held as typed; paths built from it collapse separator runs
  std::string fileFilter = "*.jpg";  // wildcard pattern for the photo names
  std::string title;
  std::string description;
  int resizePhotos = 1;  // 1: make the copies; anything else: only rewrite the page
  int templateIndex = 0;
  std::string templateName;  // chooses the page writer; empty or unknown gives "Simple"
  int columns = kColumnsLimits.startValue;
  int smallWidth = kSmallWidthLimits.startValue;  // longer side of a small copy, pixels
  // Longer side of a medium copy, pixels. The record's own default is 600; a new gallery in
  // either front end starts from kMediumWidthLimits.startValue (see StartValues).
  int mediumWidth = 600;
  int qualityStep = kQualityStepLimits.startValue;  // JPEG quality is qualityStep + 90
  bool rowsPerPageEnabled = false;
  int rowsPerPage = kRowsPerPageLimits.startValue;
  // Copies keep the photo's own colours and profile instead of being converted to sRGB.
  bool keepProfile = false;
  // Every folder under the gallery folder with matching photos, at any depth, is an album with
  // a page of its own, linked from the page of the folder it is in.
  bool recursive = false;
  bool followLinks = false;  // with recursive: links to folders are walked as the folders
  // The photo whose thumbnail stands for this album on the page of the folder above; empty for
  // its first photo.
  std::string cover;
  // The photos of this folder left out of its page, by name, though they match the filter.
  std::vector<std::string> excluded;
  // Titles and captions given to photos of this folder, by name: they go before what the photos
  // and their sidecars say, and are plain text on the page. An empty one says the photo has none.
  PhotoTextMap photoTitles;
  PhotoTextMap photoCaptions;
  // The order of the photos on the page: by name (byte order), or by the time they were taken,
  // the oldest or the newest first.
  PhotoOrder order = PhotoOrder::kName;
  // The Responsive viewer shows the camera, lens and exposure under each photo's caption.
  bool showExposure = false;
  // The Responsive viewer's slideshow: the seconds each photo is shown.
  int slideshowSeconds = kSlideshowSecondsLimits.startValue;
  // The Responsive page offers each copy at these densities (1 always among them: twice the
  // width setting serves screens of two device pixels to the pixel), and in these formats
  // besides JPEG, which is always made. The other templates make one JPEG copy of each size.
  std::vector<int> densities = {1, 2};
  std::vector<CopyFormat> formats = {CopyFormat::kJpeg};
  // The absolute http(s) address the gallery is published at (BaseUrlProblem says which are
  // taken); empty when not said. With it, the Responsive pages carry link previews and the site
  // has a sitemap.xml, which need absolute addresses.
  std::string baseUrl;

  friend bool operator==(const GallerySettings&, const GallerySettings&) = default;

  // The values a user starts from: the record's defaults brought to what the form shows on
  // start and after File > New (the first template, medium copies of 500).
  static GallerySettings StartValues() {
    GallerySettings settings;
    settings.templateIndex = 0;
    settings.templateName = std::string(kTemplates[0].name);
    settings.mediumWidth = kMediumWidthLimits.startValue;
    return settings;
  }
};

}  // namespace lumetry
