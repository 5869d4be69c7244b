// The plan of a gallery's copies, before the first is made: what to make, remake, keep and
// remove, and the record written as planned.
#pragma once

#include <stop_token>

#include "gallery/run/gallery_job.h"
#include "gallery/run/run.h"

namespace lumetry {

// The plan: reads the record and works out which copies to make, remake, keep and remove.
// False when a stop came before every photo was looked at.
bool PlanStage(GalleryJob& job, int jobs, std::stop_token stop);

// What a dry run says of an untrusted record: what a run would do about it.
void NoteUntrustedForPlan(GalleryJob& job);

// A dry run ends with its plan.
void EndWithPlan(RunResult& result, const UpdateOptions& update);

// Before the first new copy: sets an untrusted record aside, removes the orphans when asked to,
// and writes the record with every copy that is already there, ending with a whole line, so
// that lines appended from here on are read back whole.
void RecordStage(GalleryJob& job);

}  // namespace lumetry
