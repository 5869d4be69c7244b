#include "gallery/run/plan_stage.h"

#include <algorithm>

#include "gallery/run/report.h"
#include "gallery/site/originals.h"

namespace lumetry {

bool PlanStage(GalleryJob& job, int jobs, std::stop_token stop) {
  const PreparedRun& run = job.run;
  LoadedRecord loaded = ReadCopyRecord(run.place.folder);
  job.untrusted = loaded.problem;
  job.keeper.emplace(run.place.folder, std::move(loaded), job.result.recordProblems);
  const PlanRequest planRequest{run.place.folder,
                                run.place.photos,
                                &run.names,
                                run.renditions,
                                CopyKindsFor(run.renditions),
                                &run.turns,
                                run.update,
                                &job.keeper->record(),
                                jobs};
  job.result.plan = PlanCopies(planRequest, stop);
  // The plan holds what the rest of the run needs of the record's entries, but for the photos
  // placed beside a page, which may be of any photo the record made copies of: a run over a
  // gallery that has a record holds no more than the run that made it.
  if (!PlacesOriginals(run)) job.keeper->ForgetEntries();
  return job.result.plan->complete;
}

void NoteUntrustedForPlan(GalleryJob& job) {
  if (!job.untrusted) return;
  job.untrusted->cause += "; a run sets it aside, and keeps every copy";
  job.result.recordProblems.push_back(*job.untrusted);
}

void EndWithPlan(RunResult& result, const UpdateOptions& update) {
  result.end = RunEnd::kPlanned;
  result.report = PlanText(*result.plan, result.names, update);
  if (!result.recordProblems.empty()) {
    AppendProblems(result.report, "Record of copies:", result.recordProblems);
  }
}

void RecordStage(GalleryJob& job) {
  CopyPlan& plan = *job.result.plan;
  job.keeper->SetAsideIfUntrusted();
  job.orphansKept = plan.orphans;
  job.orphansKept.insert(job.orphansKept.end(), plan.unasked.begin(), plan.unasked.end());
  if (job.run.update.prune) {
    if (job.run.place.folder != job.run.place.photos) {
      RemovePlacedOriginals(job.run.place.folder, plan.orphans, job.result.recordProblems);
    }
    job.keeper->Prune(job.orphansKept);
  }
  const bool anyCopy = std::any_of(plan.photos.begin(), plan.photos.end(),
                                   [](const PhotoPlan& photo) { return photo.makes(); });
  const bool recorded = job.keeper->Write(
      RecordEntries(job.run.place.folder, job.run.names, plan, job.orphansKept, nullptr), anyCopy);
  // Copies are adopted by being written into the record: where that failed, none was.
  if (!recorded) ForgetAdoptions(plan);
}

}  // namespace lumetry
