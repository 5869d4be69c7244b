/*
 * Turns a run request into the settled values later steps read. PrepareRun refuses a blank source
 * directory, lists the photos in it and passes their names to SettleRun, which has no error path
 * of its own. Both get their folders from PlaceOf, so the scan and the run agree on them.
 */
#include "gallery/prepared_run.h"

#include "base/files.h"
#include "base/text.h"
#include "gallery/run.h"
#include "gallery/scan.h"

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

Result<PreparedRun> PrepareRun(const RunRequest& request) {
  if (TrimWhitespace(request.settings.sourceDirectory).empty()) {
    return Error{"", "", std::string(kBlankDirectoryMessage), ErrorKind::kBlankDirectory};
  }
  auto scanned = ScanSourceDirectory(PlaceOf(request.settings.sourceDirectory).photos,
                                     request.settings.fileFilter);
  if (!scanned) return scanned.error();
  return SettleRun(request, std::move(scanned).value());
}

PreparedRun SettleRun(const RunRequest& request, std::vector<std::string> names) {
  PreparedRun run;
  run.settings = request.settings;
  run.rotations = request.rotations;
  run.place = PlaceOf(run.settings.sourceDirectory, request.site);
  run.names = std::move(names);
  run.layout = &page::FindTemplate(run.settings.templateName);
  // Densities and formats keep their defaults here, density 1 and JPEG alone.
  run.renditions = RenditionSettings{run.settings.mediumWidth, run.settings.smallWidth,
                                     run.settings.qualityStep, run.settings.keepProfile};
  // Only the Responsive page offers a choice of copies; the others link one JPEG of each size.
  if (run.layout->responsive) {
    run.renditions.densities = run.settings.densities;
    run.renditions.formats = run.settings.formats;
  }
  run.update = request.update;
  if (!run.update.remakeChanged) run.update.adopt = false;
  // Any value other than 1 means only the page is written.
  run.makesCopies = run.settings.resizePhotos == 1;
  run.pageLanguage = request.pageLanguage;
  run.turns.reserve(run.names.size());
  for (const std::string& name : run.names) {
    // Matched by the path in the photos' folder, never the site's; turns[i] belongs to names[i].
    run.turns.push_back(TurnFor(run.rotations, run.place.photos + kSeparator + name));
  }
  return run;
}

}  // namespace lumetry
