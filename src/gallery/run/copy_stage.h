// The copies of a run's photos, made on all cores.
#pragma once

#include <string>
#include <vector>

#include "gallery/run/gallery_job.h"
#include "gallery/run/run.h"
#include "gallery/run/stopping.h"

namespace lumetry {

// The progress of a run's photos over its copy stages: how many of `total` are seen to.
struct PhotoCount {
  int total = 0;
  int done = 0;
  bool started = false;  // the observer heard of the total
};

// Makes the copies the plans ask for on all cores, over every gallery at once and the heaviest
// photo first, so that no core idles at the end while one long photo is made; notes each copy
// in its record as it is placed, and gathers what became of every photo. Without copies to make
// it only walks the photos, for the progress. `labels` names each job's photos in the progress
// ("" for one folder, "2024/Paris/" for an album); `count` goes on from where an earlier stage
// of the run left it. A copy folder the stage made that no copy went into is removed again.
// Returns false when a stop left photos unstarted.
bool CopyStage(const std::vector<GalleryJob*>& galleries, const std::vector<std::string>& labels,
               RunObserver& observer, int jobs, const CopyStops& stops, PhotoCount& count);

}  // namespace lumetry
