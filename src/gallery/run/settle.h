// A run's request settled once, for the whole gallery, before anything is locked or written:
// its albums (one, the folder itself, unless the run makes a tree), each album's settings as it
// inherits them, and what the run was asked beside its settings. Every later stage only reads it.
#pragma once

#include <stop_token>
#include <vector>

#include "base/result.h"
#include "gallery/run/run.h"
#include "gallery/settings/prepared_run.h"
#include "gallery/source/album_walk.h"

namespace lumetry {

struct PreparedGallery {
  GalleryPlace top;    // the top album's place: the page a front end opens
  bool tree = false;   // a page per album, and a line per album in the report
  bool apart = false;  // built in a site apart from the photos' folder, however it is written
  AlbumWalk walk;      // for one folder, its one album
  std::vector<PreparedRun> albums;  // as walk.albums, each settled
  // Folders left out of the walk, and albums whose own settings file could not be read.
  std::vector<Error> folderProblems;
  // What the run was asked beside its settings (RunRequest).
  int jobs = 1;
  bool addViewer = true;
  bool waitForOtherRuns = true;
  bool saveSettings = false;
};

// Settles `request`: lists the photos of its folder, or walks its tree, and settles each album.
// Fails as the run would end: a blank folder (ErrorKind::kBlankDirectory) or filter
// (kBlankFilter), a folder that cannot be read, or a stop during the walk (kCancelled). No photo
// matching the filter is no failure: the albums are empty.
Result<PreparedGallery> PrepareGallery(const RunRequest& request, std::stop_token stop);

}  // namespace lumetry
