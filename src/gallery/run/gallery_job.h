// One gallery's share of a run, as its stages pass it on: the whole run for one folder, one
// album's for a folder tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/file_lock.h"
#include "base/system_calls.h"
#include "gallery/copies/renditions.h"
#include "gallery/plan/record_keeper.h"
#include "gallery/run/run.h"
#include "gallery/settings/prepared_run.h"
#include "gallery/store/copy_sizes.h"
#include "gallery/store/photo_texts.h"

namespace lumetry {

// A gallery from its plan to its page. Its result is the gallery's own.
struct GalleryJob {
  // A folder the run made for the gallery (a site's) and left empty, having failed before it
  // wrote anything there, goes again.
  ~GalleryJob() {
    if (folderMade) sys::RemoveFolder(run.place.folder);
  }

  PreparedRun run;
  RunResult result;
  FileLock lock;
  std::optional<RecordKeeper> keeper;        // with copies to make
  std::optional<Error> untrusted;            // why the record read is not to be trusted
  std::vector<CopyEntry> orphansKept;        // the orphans that stay in the record
  std::vector<std::vector<CopyEntry>> made;  // the copies placed, per photo
  std::vector<RenditionOutcome> outcomes;    // per photo, in list order
  CopySizes sizes;                           // of the copies there, once they are made
  std::string albumPath;  // in a folder tree, the album's folder relative to the top
  std::optional<std::vector<PhotoTexts>> texts;  // once read, for the page
  bool pageWrittenAnew = false;                  // index.html was written, not left as it was
  int pageCount = 0;                             // the pages written: index.html, index-2.html
  std::vector<std::string> foldersMade;          // the copy folders this run made
  bool folderMade = false;                       // the run made the gallery's own folder
};

}  // namespace lumetry
