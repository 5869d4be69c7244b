// The pages of a gallery: written from its settled run once every photo was seen to, each
// with the viewer's files it needs beside it.
#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "gallery/settings/prepared_run.h"
#include "gallery/store/copy_sizes.h"
#include "gallery/store/photo_texts.h"
#include "imaging/metadata/photo_text.h"
#include "page/page_writer.h"

namespace lumetry {

// What writing the pages came to, for the run's result.
struct PageOutcome {
  bool written = false;                  // every page is in place
  bool firstWrittenAnew = false;         // index.html was written, not left as it was
  int pages = 0;                         // index.html, index-2.html, ...
  std::optional<Error> error;            // why the pages are not in place
  std::vector<std::string> viewerAdded;  // viewer files written, relative to the gallery folder
  std::vector<Error> viewerProblems;     // viewer files that could not be written
  std::vector<Error> problems;           // what the look over a Responsive page found
  // The photos with a title or caption, in page order, and where each came from.
  std::vector<std::string> captioned;
  std::vector<std::string> captionSources;
  int originalsWithPosition = 0;  // photos with a GPS position whose page links the original
};

// Writes the pages of a run whose every photo was seen to, and first, unless asked not to, the
// viewer's files they need, so that a page works as soon as it is there. `navigation` is the
// album's place in its tree (none for a folder). A Responsive page is looked over once it is
// written. A page already there as it would be written is neither written nor looked over
// again. The pictures' sizes come from `sizes`.
PageOutcome WriteGalleryPage(const PreparedRun& run, const page::AlbumNavigation& navigation,
                             bool addViewer, int jobs, const std::vector<PhotoTexts>& texts,
                             CopySizes& sizes);

// What the photos of `run` say of themselves, for a page that shows it or orders by it; nothing
// for one that does neither. `known` holds what was read while copies were made. After `stop`,
// what comes back is unfinished (GatherPhotoTexts).
std::vector<PhotoTexts> PageTexts(const PreparedRun& run,
                                  std::span<const std::optional<imaging::PhotoText>> known,
                                  int jobs, std::stop_token stop);

// The camera's settings and the time taken, in one line, as a page shows them under a photo:
// "Canon EOS R6 · RF24-105mm F4 · 50 mm · f/4 · 1/250 s · ISO 400 · 2024-06-01 12:34".
std::string ExposureLine(const imaging::PhotoText& said);

// The last name of `directory`, trailing separators left out; for "." or ".." the name of the
// folder they stand for.
std::string FolderName(const std::string& directory);

// Removes the pages an earlier run wrote that this one does not: page `from` on (1 is
// index.html, 2 is index-2.html, ...), as long as each is there and is ours. True when one was.
bool RemovePagesFrom(const std::string& directory, int from);

}  // namespace lumetry
