/*
 * Works out a gallery's folders and page path from the folder as typed.
 */
#include "gallery/settings/prepared_run.h"

#include "base/files.h"
#include "base/text.h"

namespace lumetry {

GalleryPlace PlaceOf(std::string_view sourceDirectory, std::string_view site) {
  GalleryPlace place;
  place.photos = CollapseSeparatorRuns(std::string(sourceDirectory));
  place.folder = site.empty() ? place.photos : CollapseSeparatorRuns(std::string(site));
  // Collapsed again because a folder ending in a separator would otherwise get two before
  // index.html.
  place.page = CollapseSeparatorRuns(place.folder + kSeparator + "index.html");
  return place;
}

}  // namespace lumetry
