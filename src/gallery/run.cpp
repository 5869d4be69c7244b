#include "gallery/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/text.h"
#include "gallery/copy_record.h"
#include "gallery/page_check.h"
#include "gallery/photo_pool.h"
#include "gallery/run_steps.h"
#include "gallery/scan.h"
#include "gallery/settings_file.h"
#include "gallery/viewer.h"
#include "imaging/image.h"
#include "page/page_writer.h"

namespace lumetry {
namespace {

// The failure of one photo as the report shows it: the photo's name, then what went wrong.
Error PhotoFailure(const std::string& name, const Error& cause) {
  Error failure = cause;
  failure.path = name;
  return failure;
}

// Makes the copy folders where they are missing and, where the run holds the gallery's lock,
// clears out what a killed run left there: no other run can be writing.
void ReadyFolders(const GalleryPlace& place, bool locked) {
  for (const std::string* folder : {&place.medium, &place.small}) {
    // A failure here (the folder is read-only) shows up as each copy's own error.
    mkdir(folder->c_str(), 0777);
    if (locked) RemoveTemporaries(*folder);
  }
  if (locked) RemoveTemporaries(place.folder);
}

// The copy folders are written into only when they are real folders inside the gallery: a link
// would send the copies, and what --prune removes, somewhere else.
std::optional<Error> RefusedCopyFolder(const GalleryPlace& place) {
  for (const std::string* folder : {&place.medium, &place.small}) {
    if (Status refused = RefuseLinkedFolder(*folder, "copies"); !refused) return refused.error();
  }
  return std::nullopt;
}

std::string GalleryLockPath(const std::string& folder) {
  return folder + kSeparator + std::string(kGalleryLockName);
}

// How often a run waiting for the gallery looks whether the other run is over.
constexpr auto kLockRetry = std::chrono::milliseconds(100);

enum class Locked { kYes, kBusy, kCancelled };

// Takes the gallery's lock into `lock`: exclusive for a run that writes, shared for a dry run,
// waiting (and saying so once) while another run holds it, unless the request says not to
// wait. Where the lock cannot be had at all (a file system without locks, a folder that takes no
// new file) the run goes on without it, and `problems` says what that risks.
Locked LockGallery(const std::string& folder, LockMode mode, const RunRequest& request,
                   RunObserver& observer, const RunStops& stops, FileLock& lock,
                   std::vector<Error>& problems) {
  const std::string path = GalleryLockPath(folder);
  bool told = false;
  for (;;) {
    const LockState state = lock.TryLock(path, mode);
    if (state == LockState::kHeld) return Locked::kYes;
    if (state == LockState::kUnavailable) {
      Error problem = lock.why();
      problem.cause += "; a run beside this one could lose track of copies";
      problems.push_back(std::move(problem));
      return Locked::kYes;
    }
    if (!request.waitForOtherRuns) return Locked::kBusy;
    if (!told) {
      observer.Waiting();
      told = true;
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock hold(mutex);
    wake.wait_for(hold, stops.cancel, kLockRetry, [] { return false; });
    if (stops.cancel.stop_requested() || stops.abort.stop_requested()) return Locked::kCancelled;
  }
}

// How long the photos in hand get to finish after a Cancel before their decodes are stopped as
// by an abort: long enough for an ordinary photo, short enough that a Cancel never waits on a
// slow one.
constexpr auto kCancelGrace = std::chrono::milliseconds(500);

// The stop the photos in hand see: an abort at once, a Cancel once kCancelGrace has passed.
class InHandStop {
 public:
  explicit InHandStop(const RunStops& stops)
      : onAbort_(stops.abort, [this] { stop_.request_stop(); }),
        watcher_([this, cancel = stops.cancel](std::stop_token over) { Watch(cancel, over); }) {}

  std::stop_token token() const { return stop_.get_token(); }

 private:
  void Watch(std::stop_token cancel, std::stop_token over) {
    std::mutex mutex;
    std::condition_variable_any wake;
    const std::stop_callback onCancel(cancel, [&] {
      std::lock_guard lock(mutex);
      wake.notify_all();
    });
    std::unique_lock lock(mutex);
    if (!wake.wait(lock, over, [&] { return cancel.stop_requested(); })) return;  // run over
    wake.wait_for(lock, over, kCancelGrace, [] { return false; });
    if (!over.stop_requested()) stop_.request_stop();
  }

  std::stop_source stop_;
  std::stop_callback<std::function<void()>> onAbort_;
  std::jthread watcher_;  // last: it uses the members above, and is joined first
};

// The copies of one photo. Running out of memory on one huge photo costs that photo its copies,
// not the run: an exception leaving a worker thread would end the whole program.
RenditionOutcome CopiesOf(const std::string& folder, const std::string& name,
                          const RenditionSettings& settings, Turn turn, const CopyOrders& orders,
                          std::stop_token abort) {
  auto failed = [&](std::string cause, ErrorKind kind) {
    RenditionOutcome outcome;
    outcome.processed = true;
    outcome.problems.push_back(
        Error{folder + kSeparator + name, "cannot make the copies", cause, kind});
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

// Counts the photos that lacked a copy and gathers their problems, in list order. Photos an
// abort stopped are not problems of theirs.
void Collect(const std::vector<RenditionOutcome>& outcomes, RunResult& result) {
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].processed) ++result.processed;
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

// The order photos are handed to the workers in: those with nothing to make first (they take
// no time), then the others, heaviest first; list order among equals.
std::vector<std::size_t> WorkOrder(const std::string& directory,
                                   const std::vector<std::string>& names, const CopyPlan& plan,
                                   int jobs) {
  std::vector<double> weights(names.size(), -1);
  ForEachPhoto(names.size(), jobs, {}, [&](std::size_t index) {
    if (plan.photos[index].makes())
      weights[index] = WorkWeight(directory + kSeparator + names[index]);
  });
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool idleA = weights[a] < 0, idleB = weights[b] < 0;
    if (idleA != idleB) return idleA;
    return weights[a] > weights[b];
  });
  return order;
}

// The empty files the plan found where copies belong that now hold a copy.
void NoteEmptyCopiesRemade(const std::string& folder, const CopyPlan& plan, RunResult& result) {
  for (std::size_t i = 0; i < plan.photos.size(); ++i) {
    for (const CopyKind kind : kCopyKinds) {
      if (!plan.photos[i].step(kind).empty) continue;
      const auto now = StampOf(CopyPath(folder, kind, result.names[i]));
      if (now && now->size > 0) {
        result.emptyCopiesRemade.push_back(std::string(CopyFolder(kind)) + kSeparator +
                                           result.names[i]);
      }
    }
  }
}

// Ends the run as cancelled: no page, and the report and the front ends say why.
void MarkCancelled(RunResult& result) {
  result.end = RunEnd::kCancelled;
  result.error = Error{"", "", std::string(kCancelledText), ErrorKind::kCancelled};
}

// What to do with the two copies of a photo, from its plan.
CopyOrders OrdersFor(const PhotoPlan& plan) {
  CopyOrders orders;
  for (const CopyKind kind : kCopyKinds) {
    const CopyStep& step = plan.step(kind);
    CopyOrder& order = kind == CopyKind::kMedium ? orders.medium : orders.small;
    order.make = step.action == CopyAction::kMake || step.action == CopyAction::kRemake;
    if (step.action == CopyAction::kRemake) order.replacing = step.present;
  }
  return orders;
}

// One gallery's share of a run, from its plan to its page.
struct GalleryJob {
  PreparedRun run;
  FileLock lock;
  std::optional<RecordKeeper> keeper;        // with copies to make
  std::optional<Error> untrusted;            // why the record read is not to be trusted
  std::vector<CopyEntry> orphansKept;        // the orphans that stay in the record
  std::vector<std::vector<CopyEntry>> made;  // the copies placed, per photo
};

// The plan: reads the record and works out which copies to make, remake, keep and remove.
// False when a stop came before every photo was looked at.
bool PlanStage(GalleryJob& job, RunResult& result, int jobs, std::stop_token stop) {
  const PreparedRun& run = job.run;
  LoadedRecord loaded = ReadCopyRecord(run.place.folder);
  job.untrusted = loaded.problem;
  job.keeper.emplace(run.place.folder, std::move(loaded), result.recordProblems);
  const PlanRequest planRequest{
      run.place.folder,      &run.names, run.renditions, &run.turns, run.update,
      &job.keeper->record(), jobs};
  result.plan = PlanCopies(planRequest, stop);
  return result.plan->complete;
}

// A dry run ends with its plan, and what a run would do about an untrusted record.
void EndWithPlan(GalleryJob& job, RunResult& result) {
  if (job.untrusted) {
    job.untrusted->cause += "; a run sets it aside, and keeps every copy";
    result.recordProblems.push_back(*job.untrusted);
  }
  result.end = RunEnd::kPlanned;
  result.report = PlanText(*result.plan, result.names, job.run.update);
  if (!result.recordProblems.empty()) {
    AppendProblems(result.report, "Record of copies:", result.recordProblems);
  }
}

// Before the first new copy: sets an untrusted record aside, removes the orphans when asked to,
// and writes the record with every copy that is already there, ending with a whole line, so
// that lines appended from here on are read back whole.
void RecordStage(GalleryJob& job, RunResult& result) {
  CopyPlan& plan = *result.plan;
  job.keeper->SetAsideIfUntrusted();
  job.orphansKept = plan.orphans;
  if (job.run.update.prune) job.keeper->Prune(job.orphansKept);
  const bool anyCopy = std::any_of(plan.photos.begin(), plan.photos.end(),
                                   [](const PhotoPlan& photo) { return photo.makes(); });
  const bool recorded = job.keeper->Write(
      RecordEntries(job.run.place.folder, result.names, plan, job.orphansKept, nullptr), anyCopy);
  // Copies are adopted by being written into the record: where that failed, none was.
  if (!recorded) ForgetAdoptions(plan);
}

// The stops the copy stage heeds: `starting` ends the handing out of photos (a Cancel or an
// abort), `inHand` the photos being made.
struct CopyStops {
  std::stop_token starting;
  std::stop_token inHand;
};

// Makes the copies the plan asks for on all cores, heaviest photo first, noting each in the
// record as it is placed, and gathers what became of every photo. Without copies to make it
// only walks the list, for the progress. Returns how many photos were started.
std::size_t CopyStage(GalleryJob& job, RunResult& result, RunObserver& observer, int jobs,
                      const CopyStops& stops) {
  const PreparedRun& run = job.run;
  const std::size_t total = run.names.size();
  const bool resize = run.makesCopies;
  // The order of work is settled before the copy folders appear: from then on the photos start.
  std::vector<std::size_t> order(total);
  for (std::size_t i = 0; i < total; ++i) order[i] = i;
  if (resize) order = WorkOrder(run.place.folder, run.names, *result.plan, jobs);
  job.made.assign(total, {});

  ReadyFolders(run.place, job.lock.held());
  if (resize) observer.Planned(*result.plan, result.names);
  observer.Started(static_cast<int>(total));
  const std::string maker = imaging::CopyMakerStamp();

  // Each outcome goes to its photo's own slot, so the report does not depend on which worker
  // finished first. Progress calls are made one at a time and in rising order.
  std::vector<RenditionOutcome> outcomes(total);
  std::mutex progressMutex;
  std::size_t done = 0;
  const std::size_t started =
      ForEachPhoto(total, resize ? jobs : 1, stops.starting, [&](std::size_t position) {
        const std::size_t index = order[position];
        const std::string& name = run.names[index];
        if (resize && result.plan->photos[index].makes()) {
          CopyOrders orders = OrdersFor(result.plan->photos[index]);
          const Turn turn = run.turns[index];
          orders.beforePlacing = [&, index, turn](const MadeCopy& copy) {
            CopyEntry entry{copy.kind,
                            name,
                            copy.photo,
                            copy.photoHash,
                            ShapeFor(copy.kind, run.renditions, turn),
                            copy.orientation,
                            maker,
                            copy.copy};
            job.keeper->Note(entry);
            job.made[index].push_back(std::move(entry));
            return Status{};
          };
          outcomes[index] =
              CopiesOf(run.place.folder, name, run.renditions, turn, orders, stops.inHand);
        }
        std::lock_guard lock(progressMutex);
        observer.Progress(static_cast<int>(++done), static_cast<int>(total), name);
      });

  // The copies' names reach the disk together, once, rather than with every copy.
  if (resize) {
    SyncDirectory(run.place.medium);
    SyncDirectory(run.place.small);
    job.keeper->Write(
        RecordEntries(run.place.folder, result.names, *result.plan, job.orphansKept, &job.made));
  }
  Collect(outcomes, result);
  if (resize) NoteEmptyCopiesRemade(run.place.folder, *result.plan, result);
  return started;
}

// The page, once every photo was seen to, and the settings that made it, when asked to.
void PageStage(const GalleryJob& job, const RunRequest& request, RunResult& result) {
  WriteGalleryPage(job.run, request.addViewer, request.jobs, result);
  if (!result.pageWritten() || !request.saveSettings) return;
  SavedSettings saved{job.run.settings, job.run.rotations};
  saved.settings.sourceDirectory = job.run.place.folder;
  if (Status written = WriteSettingsFile(saved); !written) result.settingsProblem = written.error();
}

}  // namespace

Status SaveGallerySettings(const SavedSettings& saved) {
  const std::string folder = PlaceOf(saved.settings.sourceDirectory).folder;
  FileLock lock;
  if (lock.TryLock(GalleryLockPath(folder), LockMode::kExclusive) == LockState::kBusy) {
    return Error{SettingsPath(folder), "not saved", std::string(kBusyText)};
  }
  return WriteSettingsFile(saved);
}

RunResult ProcessGallery(const RunRequest& request, RunObserver& observer, RunStops stops) {
  RunResult result;
  result.pagePath = PlaceOf(request.settings.sourceDirectory).page;
  // The run works on its own copy of the request, settled now: a value the user changes after
  // Cancel can no longer reach a photo in hand.
  auto prepared = PrepareRun(request);
  if (!prepared) {
    switch (prepared.error().kind) {
      case ErrorKind::kBlankDirectory:
        result.end = RunEnd::kBlankDirectory;
        break;
      case ErrorKind::kBlankFilter:
        result.end = RunEnd::kBlankFilter;
        break;
      default:
        result.end = RunEnd::kScanFailed;
    }
    result.error = prepared.error();
    return result;
  }
  GalleryJob job;
  job.run = std::move(prepared).value();
  const PreparedRun& run = job.run;
  const UpdateOptions& update = run.update;
  result.names = run.names;
  result.available = static_cast<int>(run.names.size());
  if (run.names.empty()) {
    result.end = RunEnd::kNothingMatched;
    return result;
  }
  if (update.dryRun && !run.makesCopies) {
    result.end = RunEnd::kPlanned;
    result.report = "Plan: no copies; only the page is written\r\n";
    return result;
  }

  // One run writes a gallery at a time; a dry run reads its record with no writer beside it.
  switch (LockGallery(run.place.folder, update.dryRun ? LockMode::kShared : LockMode::kExclusive,
                      request, observer, stops, job.lock, result.recordProblems)) {
    case Locked::kYes:
      break;
    case Locked::kBusy:
      result.end = RunEnd::kBusy;
      result.error = Error{run.place.folder, "", std::string(kBusyText)};
      return result;
    case Locked::kCancelled:
      MarkCancelled(result);
      result.report = BuildReport(result, true, update);
      return result;
  }
  if (run.makesCopies) {
    if (auto refused = RefusedCopyFolder(run.place)) {
      result.end = RunEnd::kScanFailed;
      result.error = std::move(refused);
      return result;
    }
  }

  // An abort stops the handing out of photos as a cancel does.
  const InHandStop inHand(stops);
  std::stop_source stopStarting;
  const std::stop_callback onCancel(stops.cancel, [&] { stopStarting.request_stop(); });
  const std::stop_callback onAbort(stops.abort, [&] { stopStarting.request_stop(); });

  // The plan comes first: which copies to make, to remake, to keep and to remove.
  if (run.makesCopies) {
    if (!PlanStage(job, result, request.jobs, stopStarting.get_token())) {
      MarkCancelled(result);
      result.report = BuildReport(result, true, update);
      return result;
    }
    if (update.dryRun) {
      EndWithPlan(job, result);
      return result;
    }
    RecordStage(job, result);
  }

  const std::size_t started =
      CopyStage(job, result, observer, request.jobs, {stopStarting.get_token(), inHand.token()});
  // A run stopped before every photo was seen to writes no page: the old page stays whole.
  if (started < run.names.size() || inHand.token().stop_requested()) {
    MarkCancelled(result);
  } else {
    PageStage(job, request, result);
  }
  result.report = BuildReport(result, !result.pageWritten(), update);
  return result;
}

}  // namespace lumetry
