// A run's hold on its galleries: one run writes a gallery at a time, and a dry run reads it with
// no writer beside it.
#pragma once

#include "gallery/run/gallery_job.h"
#include "gallery/run/run.h"

namespace lumetry {

// Takes the gallery's lock for the job. Returns false, with the job's result ended, when the run
// ends here. It waits while another run holds the gallery if `wait`; `told` is whether the run
// said it waits for another, which it says once.
bool LockStage(GalleryJob& job, bool wait, RunObserver& observer, const RunStops& stops,
               bool& told);

}  // namespace lumetry
