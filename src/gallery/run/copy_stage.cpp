#include "gallery/run/copy_stage.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_pool.h"
#include "imaging/image.h"

namespace lumetry {
namespace {

// The failure of one photo as the report shows it: the photo's name, then what went wrong.
Error PhotoFailure(const std::string& name, const Error& cause) {
  Error failure = cause;
  failure.path = name;
  return failure;
}

// The folders of the copies of `kinds` in the gallery of `place`.
std::vector<std::string> CopyFolders(const GalleryPlace& place,
                                     const std::vector<CopyKind>& kinds) {
  std::vector<std::string> folders;
  for (const CopyKind& kind : kinds) {
    folders.push_back(place.folder + kSeparator + std::string(CopyFolder(kind)));
  }
  return folders;
}

// Makes the copy folders where they are missing and, where the run holds the gallery's lock,
// clears out what a killed run left there: no other run can be writing. Returns the folders it
// made.
std::vector<std::string> ReadyFolders(const PreparedRun& run, bool locked) {
  std::vector<std::string> made;
  for (std::string& folder : CopyFolders(run.place, CopyKindsFor(run.renditions))) {
    // A failure here (the folder is read-only) shows up as each copy's own error.
    if (sys::MakeFolder(folder) == 0) made.push_back(folder);
    if (locked) RemoveTemporaries(folder);
  }
  if (locked) RemoveTemporaries(run.place.folder);
  return made;
}

// The copies of one photo. Running out of memory on one huge photo costs that photo its copies,
// not the run: an exception leaving a worker thread would end the whole program.
RenditionOutcome CopiesOf(const std::string& folder, const std::string& name,
                          const RenditionSettings& settings, Turn turn, const CopyOrders& orders,
                          std::stop_token abort) {
  auto failed = [&](std::string cause, ErrorKind kind) {
    RenditionOutcome outcome;
    outcome.processed = true;
    outcome.copyMissing = true;
    outcome.problems.push_back(
        Error{(orders.photoFolder.empty() ? folder : orders.photoFolder) + kSeparator + name,
              "cannot make the copies", cause, kind});
    return outcome;
  };
  try {
    return MakeCopies(folder, name, settings, turn, orders, abort);
  } catch (const std::bad_alloc&) {
    return failed("not enough memory for this photo", ErrorKind::kTooLarge);
  } catch (const std::exception& error) {
    return failed(error.what(), ErrorKind::kOther);
  }
}

// Counts the photos that lacked a copy and gathers their problems, in list order, and the
// photos still without one. Photos an abort stopped are not problems of theirs.
void Collect(const std::vector<RenditionOutcome>& outcomes, RunResult& result) {
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].processed) ++result.processed;
    if (outcomes[i].copyMissing) result.uncopied.push_back(result.names[i]);
    if (!outcomes[i].convertedFrom.empty()) {
      result.convertedToSrgb.push_back(result.names[i]);
      result.convertedFrom.push_back(outcomes[i].convertedFrom);
    }
    for (const Error& problem : outcomes[i].problems) {
      if (problem.kind == ErrorKind::kCancelled) continue;
      result.failures.push_back(PhotoFailure(result.names[i], problem));
    }
  }
}

// Roughly how long a photo's copies take to make, to hand out the longest first: a long photo
// started last would keep one core busy while the others idle. A JPEG by its pixel count from
// the header, three times over when progressive, whose many scans cost the most to decode;
// other formats by their size in bytes.
double WorkWeight(const std::string& path) {
  if (const auto header = imaging::ReadJpegHeader(path)) {
    return static_cast<double>(header->width) * header->height * (header->progressive ? 3 : 1);
  }
  const auto stamp = StampOf(path);
  return stamp ? static_cast<double>(stamp->size) : 0;
}

// The empty files the plan found where copies belong that now hold a copy.
void NoteEmptyCopiesRemade(const std::string& folder, const CopyPlan& plan, RunResult& result) {
  for (std::size_t i = 0; i < plan.photos.size(); ++i) {
    for (const auto& [kind, step] : plan.photos[i].copies) {
      if (!step.empty) continue;
      const auto now = StampOf(CopyPath(folder, kind, result.names[i]));
      if (now && now->size > 0) {
        result.emptyCopiesRemade.push_back(CopyName(kind, result.names[i]));
      }
    }
  }
}

// What to do with the two copies of a photo, from its plan.
CopyOrders OrdersFor(const PhotoPlan& plan) {
  CopyOrders orders;
  for (const auto& [kind, step] : plan.copies) {
    CopyOrder order;
    order.make = step.action == CopyAction::kMake || step.action == CopyAction::kRemake;
    if (step.action == CopyAction::kRemake) order.replacing = step.present;
    orders.copies.push_back({kind, order});
  }
  return orders;
}

// One photo of one gallery, as the workers are handed it.
struct PhotoTask {
  GalleryJob* job;
  std::size_t index;
  double weight = -1;  // below zero: nothing to make
};

// Hands out the photos with nothing to make first (they take no time), then the others,
// heaviest first; list order among equals.
void OrderByWork(std::vector<PhotoTask>& tasks, int jobs) {
  ForEachPhoto(tasks.size(), jobs, {}, [&](std::size_t i) {
    PhotoTask& task = tasks[i];
    const PreparedRun& run = task.job->run;
    if (run.makesCopies && task.job->result.plan->photos[task.index].makes()) {
      task.weight = WorkWeight(run.place.photos + kSeparator + run.names[task.index]);
    }
  });
  std::stable_sort(tasks.begin(), tasks.end(), [](const PhotoTask& a, const PhotoTask& b) {
    const bool idleA = a.weight < 0, idleB = b.weight < 0;
    if (idleA != idleB) return idleA;
    return a.weight > b.weight;
  });
}

// Makes the copies of photo `index` of `job` as its plan asks, noting each in the record as it
// is placed; `maker` stamps them.
void MakePhoto(GalleryJob& job, std::size_t index, const std::string& maker,
               const std::stop_token& inHand) {
  const PreparedRun& run = job.run;
  const std::string& name = run.names[index];
  CopyOrders orders = OrdersFor(job.result.plan->photos[index]);
  if (run.place.photos != run.place.folder) orders.photoFolder = run.place.photos;
  const Turn turn = run.turns[index];
  orders.beforePlacing = [&, index, turn](const MadeCopy& copy) {
    CopyEntry entry{copy.kind,
                    name,
                    copy.photo,
                    copy.photoHash,
                    ShapeFor(copy.kind, run.renditions, turn),
                    copy.orientation,
                    maker,
                    copy.copy,
                    copy.copyHash,
                    copy.placed,
                    copy.width,
                    copy.height};
    job.keeper->Note(entry);
    job.made[index].push_back(std::move(entry));
    return Status{};
  };
  job.outcomes[index] = CopiesOf(run.place.folder, name, run.renditions, turn, orders, inHand);
}

// Once the gallery's photos are seen to: the copies' names flushed, the record written compact,
// and what became of each photo in the result.
void FinishCopies(GalleryJob& job) {
  const PreparedRun& run = job.run;
  // The copies' names reach the disk together, once, rather than with every copy; where no
  // copy was made there is nothing to flush.
  if (run.makesCopies && !run.names.empty()) {
    const auto& photos = job.result.plan->photos;
    if (std::any_of(photos.begin(), photos.end(), [](const PhotoPlan& p) { return p.makes(); })) {
      for (const std::string& folder : CopyFolders(run.place, CopyKindsFor(run.renditions))) {
        SyncDirectory(folder);
      }
    }
    job.sizes.Reset(run.names.size(), CopyKindsFor(run.renditions));
    job.keeper->Write(RecordEntries(run.place.folder, run.names, *job.result.plan, job.orphansKept,
                                    &job.made, &job.sizes));
  }
  Collect(job.outcomes, job.result);
  if (run.makesCopies) NoteEmptyCopiesRemade(run.place.folder, *job.result.plan, job.result);
  // A folder made for copies of which none could be made goes again: a run that failed
  // leaves no empty folder behind.
  for (const std::string& folder : job.foldersMade) sys::RemoveFolder(folder);
}

}  // namespace

bool CopyStage(const std::vector<GalleryJob*>& galleries, const std::vector<std::string>& labels,
               RunObserver& observer, int jobs, const CopyStops& stops, PhotoCount& count) {
  std::vector<PhotoTask> tasks;
  bool resize = false;
  for (GalleryJob* job : galleries) {
    resize = resize || job->run.makesCopies;
    for (std::size_t i = 0; i < job->run.names.size(); ++i) tasks.push_back({job, i});
    job->made.assign(job->run.names.size(), {});
    job->outcomes.assign(job->run.names.size(), {});
  }
  // The order of work is settled before the copy folders appear: from then on the photos start.
  if (resize) OrderByWork(tasks, jobs);
  ForEachAll(galleries.size(), jobs, [&](std::size_t g) {
    GalleryJob& job = *galleries[g];
    if (!job.run.names.empty()) job.foldersMade = ReadyFolders(job.run, job.lock.held());
    return true;
  });
  const int total = count.total;
  if (!std::exchange(count.started, true)) observer.Started(total);
  const std::string maker = imaging::CopyMakerStamp();
  std::map<const GalleryJob*, const std::string*> labelOf;
  for (std::size_t i = 0; i < galleries.size(); ++i) labelOf[galleries[i]] = &labels[i];

  // Each outcome goes to its photo's own slot, so the report does not depend on which worker
  // finished first. Progress calls are made one at a time and in rising order.
  std::mutex progressMutex;
  int& done = count.done;
  const std::size_t started =
      ForEachPhoto(tasks.size(), resize ? jobs : 1, stops.starting, [&](std::size_t position) {
        GalleryJob& job = *tasks[position].job;
        const PreparedRun& run = job.run;
        const std::size_t index = tasks[position].index;
        const std::string& name = run.names[index];
        if (run.makesCopies && job.result.plan->photos[index].makes()) {
          MakePhoto(job, index, maker, stops.inHand);
        }
        std::lock_guard lock(progressMutex);
        observer.Progress(++done, total, *labelOf[&job] + name);
      });

  ForEachAll(galleries.size(), jobs, [&](std::size_t g) {
    FinishCopies(*galleries[g]);
    return true;
  });
  return started == tasks.size();
}

}  // namespace lumetry
