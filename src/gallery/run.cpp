#include "gallery/run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/album_list.h"
#include "gallery/album_walk.h"
#include "gallery/copy_record.h"
#include "gallery/page_check.h"
#include "gallery/photo_identity.h"
#include "gallery/photo_pool.h"
#include "gallery/photo_texts.h"
#include "gallery/run_steps.h"
#include "gallery/scan.h"
#include "gallery/setting_table.h"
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

// The copy folders are written into, and pruned, only when they are real folders inside the
// gallery: a link would send the copies, and what --prune removes, somewhere else.
// Those of kinds the settings no longer ask for are looked at too, since a prune removes from
// them; a file of such a name is none of ours and stands in nobody's way.
std::optional<Error> RefusedCopyFolder(const PreparedRun& run) {
  const std::vector<CopyKind> asked = CopyKindsFor(run.renditions);
  for (const CopyKind& kind : AllCopyKinds()) {
    Status refused = StaysInside(run.place.folder, CopyFolder(kind), "copies");
    if (refused) continue;
    const bool isAsked = std::find(asked.begin(), asked.end(), kind) != asked.end();
    if (isAsked || refused.error().cause != "it is not a folder") return refused.error();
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
// waiting (and saying so, unless `told` says it was said) while another run holds it, unless the
// request says not to wait. Where the lock cannot be had at all (a file system without locks, a
// folder that takes no new file) the run goes on without it, and `problems` says what that risks.
Locked LockGallery(const std::string& folder, LockMode mode, const RunRequest& request,
                   RunObserver& observer, const RunStops& stops, FileLock& lock,
                   std::vector<Error>& problems, bool& told) {
  const std::string path = GalleryLockPath(folder);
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

// Ends the run as cancelled: no page, and the report and the front ends say why.
void MarkCancelled(RunResult& result) {
  result.end = RunEnd::kCancelled;
  result.error = Error{"", "", std::string(kCancelledText), ErrorKind::kCancelled};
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

// One gallery's share of a run, from its plan to its page: the whole run for one folder, one
// album's for a folder tree. Its result is the gallery's own.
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
  std::vector<std::string> foldersMade;          // the copy folders this run made
  bool folderMade = false;                       // the run made the gallery's own folder
};

// Takes the gallery's lock for the job. Returns false, with the job's result ended, when the run
// ends here. `told` is whether the run said it waits for another, which it says once.
bool LockStage(GalleryJob& job, const RunRequest& request, RunObserver& observer,
               const RunStops& stops, bool& told) {
  RunResult& result = job.result;
  const PreparedRun& run = job.run;
  if (run.place.folder != run.place.photos && !run.update.dryRun) {
    job.folderMade = job.folderMade || !PathExists(run.place.folder);
    if (Status made = MakeFolders(run.place.folder); !made) {
      result.end = RunEnd::kScanFailed;
      result.error = made.error();
      return false;
    }
  }
  // One run writes a gallery at a time; a dry run reads its record with no writer beside it.
  switch (LockGallery(run.place.folder,
                      run.update.dryRun ? LockMode::kShared : LockMode::kExclusive, request,
                      observer, stops, job.lock, result.recordProblems, told)) {
    case Locked::kYes:
      break;
    case Locked::kBusy:
      result.end = RunEnd::kBusy;
      result.error = Error{run.place.folder, "", std::string(kBusyText)};
      return false;
    case Locked::kCancelled:
      MarkCancelled(result);
      return false;
  }
  if (run.makesCopies && !run.names.empty()) {
    if (auto refused = RefusedCopyFolder(run)) {
      result.end = RunEnd::kScanFailed;
      result.error = std::move(refused);
      return false;
    }
  }
  return true;
}

// Whether the run places each photo beside its page (PlaceOriginals).
bool PlacesOriginals(const PreparedRun& run) {
  return run.place.folder != run.place.photos && run.layout->lightBox2 && run.layout->withOptions;
}

// The plan: reads the record and works out which copies to make, remake, keep and remove.
// False when a stop came before every photo was looked at.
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

// What a dry run says of an untrusted record: what a run would do about it.
void NoteUntrustedForPlan(GalleryJob& job) {
  if (!job.untrusted) return;
  job.untrusted->cause += "; a run sets it aside, and keeps every copy";
  job.result.recordProblems.push_back(*job.untrusted);
}

// A dry run ends with its plan.
void EndWithPlan(RunResult& result, const UpdateOptions& update) {
  result.end = RunEnd::kPlanned;
  result.report = PlanText(*result.plan, result.names, update);
  if (!result.recordProblems.empty()) {
    AppendProblems(result.report, "Record of copies:", result.recordProblems);
  }
}

// Whether the regular file at `path` holds the photo whose bytes hash to `photoHash`, or one the
// record made copies of under `name`: as the original a site built apart holds beside its page
// does, a link to the photo or a copy of it.
bool HoldsPhoto(const std::string& path, const CopyRecord* record, const std::string& name,
                const std::string* photoHash) {
  FileInfo st;
  if (sys::StatLink(path, &st) != 0 || !st.regular()) return false;
  const auto identity = IdentifyPhoto(path);
  if (!identity) return false;
  return (photoHash && identity->hash == *photoHash) ||
         (record && record->MadeFrom(name, identity->hash));
}

// In a site built apart, removes the originals an earlier run placed beside the page for photos
// whose copies --prune removes: a photo taken out of the tree is no longer published. A file of
// that name that holds some other photo is somebody else's, and stays.
void RemovePlacedOriginals(const std::string& folder, const std::vector<CopyEntry>& orphans,
                           std::vector<Error>& problems) {
  std::set<std::string> seen;
  for (const CopyEntry& orphan : orphans) {
    if (!seen.insert(orphan.name).second) continue;
    const std::string path = folder + kSeparator + orphan.name;
    if (!HoldsPhoto(path, nullptr, orphan.name, &orphan.photoHash)) continue;
    if (sys::RemoveFile(path) != 0) {
      problems.push_back(
          Error{path, "cannot remove the photo placed beside the page", ErrnoText(errno)});
    }
  }
}

// Before the first new copy: sets an untrusted record aside, removes the orphans when asked to,
// and writes the record with every copy that is already there, ending with a whole line, so
// that lines appended from here on are read back whole.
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

// The stops the copy stage heeds: `starting` ends the handing out of photos (a Cancel or an
// abort), `inHand` the photos being made.
struct CopyStops {
  std::stop_token starting;
  std::stop_token inHand;
};

// The progress of a run's photos over its copy stages: how many of `total` are seen to.
struct PhotoCount {
  int total = 0;
  int done = 0;
  bool started = false;  // the observer heard of the total
};

// One photo of one gallery, as the workers are handed it.
struct PhotoTask {
  GalleryJob* job;
  std::size_t index;
  double weight = -1;  // below zero: nothing to make
};

// Makes the copies the plans ask for on all cores, over every gallery at once and the heaviest
// photo first, so that no core idles at the end while one long photo is made; notes each copy
// in its record as it is placed, and gathers what became of every photo. Without copies to make
// it only walks the photos, for the progress. `labels` names each job's photos in the progress
// ("" for one folder, "2024/Paris/" for an album); `count` goes on from where an earlier stage
// of the run left it. A copy folder the stage made that no copy went into is removed again.
// Returns false when a stop left photos unstarted.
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
  // Those with nothing to make go first (they take no time), then the others, heaviest first;
  // list order among equals.
  if (resize) {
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
  ForEachAll(galleries.size(), jobs, [&](std::size_t g) {
    GalleryJob* job = galleries[g];
    if (!job->run.names.empty()) job->foldersMade = ReadyFolders(job->run, job->lock.held());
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
          job.outcomes[index] =
              CopiesOf(run.place.folder, name, run.renditions, turn, orders, stops.inHand);
        }
        std::lock_guard lock(progressMutex);
        observer.Progress(++done, total, *labelOf[&job] + name);
      });

  ForEachAll(galleries.size(), jobs, [&](std::size_t g) {
    GalleryJob* job = galleries[g];
    const PreparedRun& run = job->run;
    // The copies' names reach the disk together, once, rather than with every copy; where no
    // copy was made there is nothing to flush.
    if (run.makesCopies && !run.names.empty()) {
      const auto& photos = job->result.plan->photos;
      if (std::any_of(photos.begin(), photos.end(), [](const PhotoPlan& p) { return p.makes(); })) {
        for (const std::string& folder : CopyFolders(run.place, CopyKindsFor(run.renditions))) {
          SyncDirectory(folder);
        }
      }
      job->sizes.Reset(run.names.size(), CopyKindsFor(run.renditions));
      job->keeper->Write(RecordEntries(run.place.folder, run.names, *job->result.plan,
                                       job->orphansKept, &job->made, &job->sizes));
    }
    Collect(job->outcomes, job->result);
    if (run.makesCopies) NoteEmptyCopiesRemade(run.place.folder, *job->result.plan, job->result);
    // A folder made for copies of which none could be made goes again: a run that failed
    // leaves no empty folder behind.
    for (const std::string& folder : job->foldersMade) sys::RemoveFolder(folder);
    return true;
  });
  return started == tasks.size();
}

// The largest photo copied into a site whose file system takes no hard link to it.
constexpr std::uint64_t kMaxCopiedPhoto = std::uint64_t{4} << 30;

// A site built apart from the photos, whose page links each photo itself (the LightBox2
// "print" link), gets each photo beside the page: a hard link to it where the file system
// allows, else a copy. A file already there of that name is left as it is.
void PlaceOriginals(GalleryJob& job) {
  const PreparedRun& run = job.run;
  if (!PlacesOriginals(run)) return;
  for (const std::string& name : run.names) {
    // Only a photo the page shows: one that was read as a photo and has its copy.
    if (!PathExists(CopyPath(run.place.folder, CopyKind::kMedium, name))) continue;
    const std::string photo = run.place.photos + kSeparator + name;
    const std::string beside = run.place.folder + kSeparator + name;
    // A photo that is a link to one: the photo itself, not the link.
    if (sys::HardLink(photo, beside) == 0) continue;
    std::optional<Error> problem;
    if (errno == EEXIST) {
      // There already: the photo itself, or a copy of it as it is now; else one an earlier run
      // placed of the photo as it was, which gives way to the photo as it is. A file of that
      // name that the record knows nothing of is somebody else's.
      FileInfo there, here;
      if (sys::Stat(beside, &there) != 0 || sys::Stat(photo, &here) != 0) continue;
      if (there.SameFile(here)) continue;
      if (there.size == here.size) {
        const auto now = IdentifyPhoto(photo);
        if (now && HoldsPhoto(beside, nullptr, name, &now->hash)) continue;
      }
      if (!job.keeper || !HoldsPhoto(beside, &job.keeper->record(), name, nullptr)) {
        job.result.pageProblems.push_back(
            Error{beside, "cannot place the photo beside the page",
                  "a file of that name is there and is not ours; the page's link to the photo "
                  "leads to it"});
        continue;
      }
      if (sys::RemoveFile(beside) != 0) {
        job.result.pageProblems.push_back(
            Error{beside, "cannot replace the photo placed beside the page", ErrnoText(errno)});
        continue;
      }
      if (sys::HardLink(photo, beside) == 0) {
        continue;
      }
    }
    if (auto bytes = ReadRegularFile(photo, kMaxCopiedPhoto, "photo"); !bytes) {
      problem = bytes.error();
    } else if (auto written = WriteNewFile(beside, *bytes); !written) {
      problem = written.error();
    }
    if (problem) {
      problem->cause += "; the page's link to the photo leads nowhere";
      job.result.pageProblems.push_back(std::move(*problem));
    }
  }
}

// What the job's photos say of themselves, read once: from the bytes their copies were made
// from, and for the others from the photos. Reading them is the last work on each photo, and
// stops as the photos in hand do (`stop`): null then, and no page is written from half of them.
const std::vector<PhotoTexts>* TextsOf(GalleryJob& job, int jobs, const std::stop_token& stop) {
  if (!job.texts) {
    std::vector<std::optional<imaging::PhotoText>> known(job.outcomes.size());
    for (std::size_t i = 0; i < job.outcomes.size(); ++i) {
      known[i] = std::move(job.outcomes[i].text);
    }
    auto texts = PageTexts(job.run, known, jobs, stop);
    if (stop.stop_requested()) return nullptr;
    job.texts = std::move(texts);
  }
  return &*job.texts;
}

// The page, once every photo was seen to, and the settings that made it, when asked to.
void PageStage(GalleryJob& job, const RunRequest& request, bool saveSettings,
               const std::stop_token& stop) {
  RunResult& result = job.result;
  const std::vector<PhotoTexts>* texts = TextsOf(job, request.jobs, stop);
  if (!texts) {
    MarkCancelled(result);
    return;
  }
  PlaceOriginals(job);
  job.pageWrittenAnew =
      WriteGalleryPage(job.run, request.addViewer, request.jobs, result, *texts, job.sizes);
  if (!result.pageWritten() || !saveSettings) return;
  SavedSettings saved{request.settings, request.rotations};
  saved.settings.sourceDirectory = job.run.place.folder;
  if (Status written = WriteSettingsFile(saved); !written) result.settingsProblem = written.error();
}

// The sizes the pages read from copies' headers where the record did not say (a record of an
// earlier version) go into the record, so that the next run need not read them.
void RecordLearnedSizes(GalleryJob& job) {
  if (!job.keeper || !job.result.plan || !job.sizes.learned()) return;
  job.keeper->Write(RecordEntries(job.run.place.folder, job.run.names, *job.result.plan,
                                  job.orphansKept, &job.made, &job.sizes));
}

// The stops of a run as its stages take them: an abort stops the handing out of photos as a
// Cancel does, and the photos in hand are stopped by an abort, or a while after a Cancel.
class RunStopping {
 public:
  explicit RunStopping(const RunStops& stops)
      : inHand_(stops),
        onCancel_(stops.cancel, [this] { starting_.request_stop(); }),
        onAbort_(stops.abort, [this] { starting_.request_stop(); }) {}

  std::stop_token starting() const { return starting_.get_token(); }
  CopyStops copyStops() const { return {starting_.get_token(), inHand_.token()}; }
  bool stopped() const { return starting_.stop_requested() || inHand_.token().stop_requested(); }

 private:
  InHandStop inHand_;
  std::stop_source starting_;
  std::stop_callback<std::function<void()>> onCancel_;
  std::stop_callback<std::function<void()>> onAbort_;
};

// The end of a run that failed to settle its request.
RunResult NotPrepared(const Error& error, std::string pagePath) {
  RunResult result;
  result.pagePath = std::move(pagePath);
  switch (error.kind) {
    case ErrorKind::kBlankDirectory:
      result.end = RunEnd::kBlankDirectory;
      break;
    case ErrorKind::kBlankFilter:
      result.end = RunEnd::kBlankFilter;
      break;
    case ErrorKind::kCancelled:
      result.end = RunEnd::kCancelled;
      break;
    default:
      result.end = RunEnd::kScanFailed;
  }
  result.error = error;
  return result;
}

// A run that waited for another one to let go of the gallery starts over from the settings as
// that run left them (RunRequest::settle), having let go of what it holds itself.
RunResult SettleAgainAndRun(const RunRequest& request, const std::string& pagePath,
                            RunObserver& observer, RunStops stops) {
  RunRequest again = request;
  if (Status settled = request.settle(again); !settled)
    return NotPrepared(settled.error(), pagePath);
  again.settle = request.settle;
  return ProcessGallery(again, observer, stops);
}

RunResult ProcessFolder(const RunRequest& request, RunObserver& observer, RunStops stops) {
  const std::string pagePath = PlaceOf(request.settings.sourceDirectory, request.site).page;
  // The run works on its own copy of the request, settled now: a value the user changes after
  // Cancel can no longer reach a photo in hand.
  auto prepared = PrepareRun(request);
  if (!prepared) return NotPrepared(prepared.error(), pagePath);
  GalleryJob job;
  job.run = std::move(prepared).value();
  const PreparedRun& run = job.run;
  const UpdateOptions& update = run.update;
  RunResult& result = job.result;
  result.pagePath = pagePath;
  result.names = run.names;
  result.available = static_cast<int>(run.names.size());
  if (run.names.empty()) {
    result.end = RunEnd::kNothingMatched;
    return std::move(result);
  }
  if (update.dryRun && !run.makesCopies) {
    result.end = RunEnd::kPlanned;
    result.report = "Plan: no copies; only the page is written\r\n";
    return std::move(result);
  }
  bool told = false;
  if (!LockStage(job, request, observer, stops, told)) {
    if (result.end == RunEnd::kCancelled) result.report = BuildReport(result, true, update);
    return std::move(result);
  }
  if (told && request.settle) {
    job.lock.Release();
    return SettleAgainAndRun(request, pagePath, observer, stops);
  }

  const RunStopping stopping(stops);
  // The plan comes first: which copies to make, to remake, to keep and to remove.
  if (run.makesCopies) {
    if (!PlanStage(job, request.jobs, stopping.starting())) {
      MarkCancelled(result);
      result.report = BuildReport(result, true, update);
      return std::move(result);
    }
    if (update.dryRun) {
      NoteUntrustedForPlan(job);
      EndWithPlan(result, update);
      return std::move(result);
    }
    RecordStage(job);
    observer.Planned(*result.plan, result.names);
  }

  PhotoCount count{static_cast<int>(run.names.size())};
  const bool allStarted =
      CopyStage({&job}, {""}, observer, request.jobs, stopping.copyStops(), count);
  // A run stopped before every photo was seen to writes no page: the old page stays whole.
  if (!allStarted || stopping.copyStops().inHand.stop_requested()) {
    MarkCancelled(result);
  } else {
    PageStage(job, request, request.saveSettings, stopping.copyStops().inHand);
    RecordLearnedSizes(job);
  }
  result.report = BuildReport(result, !result.pageWritten(), update);
  return std::move(result);
}

// --- A folder tree ---

// What names an album on the tiles and trails: its title, which its page has as its heading,
// else its folder's name.
page::AlbumLink AlbumName(const AlbumFolder& album, const PreparedRun& run) {
  page::AlbumLink link;
  if (!TrimWhitespace(run.settings.title).empty()) link.title = run.settings.title;
  link.name = album.name.empty() ? FolderName(run.place.photos) : album.name;
  return link;
}

// The album whose first photo stands for `index` on the tiles: its own first photo, else the
// first of the albums inside it that has one.
const AlbumFolder* CoverAlbum(const AlbumWalk& walk, std::size_t index) {
  const AlbumFolder& album = walk.albums[index];
  if (!album.photos.empty()) return &album;
  for (std::size_t child : album.children) {
    if (const AlbumFolder* cover = CoverAlbum(walk, child)) return cover;
  }
  return nullptr;
}

// The path from album `from` down to `to`, which is inside it, '/' between the names.
std::string PathBelow(const AlbumFolder& from, const AlbumFolder& to) {
  std::string_view path = to.path;
  if (!from.path.empty()) path.remove_prefix(from.path.size() + 1);
  return std::string(path);
}

// When the photos of each album of `group` were taken, the earliest of its own and those of the
// albums inside it, into `earliest`: what albums are ordered by, by date. Nothing for an album of
// no dated photo. The albums inside those of `group` are in it or in a group done before, and
// `group` is in the walk's order.
using TakenTime = std::pair<std::int64_t, std::int32_t>;
void NoteEarliestTaken(const AlbumWalk& walk, const std::vector<std::size_t>& group,
                       const std::vector<std::unique_ptr<GalleryJob>>& jobs,
                       std::vector<std::optional<TakenTime>>& earliest) {
  // The walk lists a folder before the folders inside it: from the last, the insides are known.
  for (auto at = group.rbegin(); at != group.rend(); ++at) {
    const std::size_t i = *at;
    for (const PhotoTexts& texts : *jobs[i]->texts) {
      const TakenTime time{texts.sortSeconds, texts.sortNanos};
      if (!earliest[i] || time < *earliest[i]) earliest[i] = time;
    }
    for (const std::size_t child : walk.albums[i].children) {
      if (earliest[child] && (!earliest[i] || *earliest[child] < *earliest[i])) {
        earliest[i] = earliest[child];
      }
    }
  }
}

// The trail and the tiles of album `index`, its covers' sizes those of their small copies.
page::AlbumNavigation NavigationOf(const AlbumWalk& walk, std::size_t index,
                                   const std::vector<std::unique_ptr<GalleryJob>>& jobs,
                                   const std::vector<std::optional<TakenTime>>& earliest) {
  page::AlbumNavigation navigation;
  const AlbumFolder& album = walk.albums[index];
  navigation.here = AlbumName(album, jobs[index]->run);
  // The albums above, nearest first: a long trail keeps the top and those nearest this album.
  std::vector<std::size_t> above;
  for (std::ptrdiff_t up = album.parent; up >= 0; up = walk.albums[up].parent) {
    above.push_back(static_cast<std::size_t>(up));
  }
  const std::size_t shown = std::min(above.size(), page::kTrailLinks);
  navigation.trailLeftOut = static_cast<int>(above.size() - shown);
  std::string href;
  for (std::size_t up = 0; up < above.size(); ++up) {
    href += "../";
    if (up + 1 >= shown && up + 1 < above.size()) continue;  // left out, but for the top
    page::AlbumLink link = AlbumName(walk.albums[above[up]], jobs[above[up]]->run);
    link.href = href + "index.html";
    navigation.trail.push_back(std::move(link));
  }
  std::reverse(navigation.trail.begin(), navigation.trail.end());
  // By name as walked, or by when their photos were taken, the same way as the photos.
  std::vector<std::size_t> children = album.children;
  const PhotoOrder order = jobs[index]->run.settings.order;
  if (order != PhotoOrder::kName && earliest.size() == walk.albums.size()) {
    std::stable_sort(children.begin(), children.end(), [&](std::size_t a, std::size_t b) {
      if (!earliest[a] || !earliest[b]) return earliest[a].has_value() && !earliest[b];
      return order == PhotoOrder::kDate ? *earliest[a] < *earliest[b] : *earliest[b] < *earliest[a];
    });
  }
  for (const std::size_t child : children) {
    const AlbumFolder& inside = walk.albums[child];
    page::AlbumLink link = AlbumName(inside, jobs[child]->run);
    link.href = page::LinkForPath(inside.name) + "/index.html";
    link.photoCount = inside.photoCount;
    // The album's own choice of cover, when it is one of its photos; else its first photo, or
    // the first of the albums inside it.
    const std::vector<std::string>& own = inside.photos;
    const std::string& chosen = jobs[child]->run.settings.cover;
    const bool hasChosen =
        !chosen.empty() && std::find(own.begin(), own.end(), chosen) != own.end();
    if (const AlbumFolder* cover = hasChosen ? &inside : CoverAlbum(walk, child)) {
      const std::string& photo = hasChosen ? chosen : cover->photos.front();
      const std::string coverFolder = jobs[0]->run.place.folder + kSeparator + cover->path;
      GalleryJob& coverJob = *jobs[static_cast<std::size_t>(cover - walk.albums.data())];
      const std::vector<std::string>& coverNames = coverJob.run.names;
      const auto at = std::find(coverNames.begin(), coverNames.end(), photo);
      if (const auto size =
              coverJob.sizes.Of(static_cast<std::size_t>(at - coverNames.begin()), CopyKind::kSmall,
                                CopyPath(PlaceOf(coverFolder).folder, CopyKind::kSmall, photo))) {
        link.cover = page::LinkForPath(PathBelow(album, *cover)) + "/small/" +
                     page::EncodeNameForLink(photo);
        link.coverWidth = size->first;
        link.coverHeight = size->second;
      }
    }
    navigation.albums.push_back(std::move(link));
  }
  return navigation;
}

// How many albums of a tree a run writes at once. Each holds its lock, and its record open
// while its copies are made; the photos in hand and the run's own files need room besides,
// within what the system lets the process hold open.
std::size_t AlbumsAtOnce(int jobs) {
  const std::size_t threads = jobs > 0
                                  ? static_cast<std::size_t>(jobs)
                                  : std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  const std::size_t room = 64 + 8 * threads;
  const std::size_t limit = sys::OpenFilesLimit();
  return limit > room + 2 ? (limit - room) / 2 : 1;
}

// The albums of the walk in groups of at most `size`, each group in the walk's order. The albums
// inside one are in its group or in one before it, so that its page, written with its group,
// finds their copies made. A tree of no more than `size` albums is one group.
std::vector<std::vector<std::size_t>> AlbumGroups(const AlbumWalk& walk, std::size_t size) {
  std::vector<std::vector<std::size_t>> groups;
  if (walk.albums.size() <= size) {
    groups.emplace_back(walk.albums.size());
    for (std::size_t i = 0; i < walk.albums.size(); ++i) groups[0][i] = i;
    return groups;
  }
  // Each album after those inside it, cut into groups in that order.
  std::vector<std::pair<std::size_t, std::size_t>> path = {{0, 0}};  // album, next child
  while (!path.empty()) {
    auto& [album, next] = path.back();
    const std::vector<std::size_t>& children = walk.albums[album].children;
    if (next < children.size()) {
      const std::size_t child = children[next++];
      path.emplace_back(child, 0);
      continue;
    }
    if (groups.empty() || groups.back().size() == size) groups.emplace_back();
    groups.back().push_back(album);
    path.pop_back();
  }
  for (std::vector<std::size_t>& group : groups) std::sort(group.begin(), group.end());
  return groups;
}

// The tree's result from its albums': names and problems relative to the top, the counts added
// up, the plans joined; the first album whose page failed gives the end. The albums' plans of
// their photos are moved into the tree's, not copied: a tree's plan is as large as its photos
// (GiveBackPlans returns them).
void JoinAlbums(const std::vector<GalleryJob*>& jobs, RunResult& tree) {
  tree.plan.reset();
  for (GalleryJob* job : jobs) {
    RunResult& album = job->result;
    const std::string& path = job->albumPath;
    const std::string prefix = path.empty() ? "" : path + kSeparator;
    tree.albums.push_back(
        {path, album.available, album.processed, static_cast<int>(album.viewerAdded.size())});
    tree.available += album.available;
    tree.processed += album.processed;
    for (const std::string& name : album.names) tree.names.push_back(prefix + name);
    for (Error failure : album.failures) {
      failure.path = prefix + failure.path;
      tree.failures.push_back(std::move(failure));
    }
    for (const std::string& name : album.uncopied) tree.uncopied.push_back(prefix + name);
    for (const std::string& file : album.viewerAdded) tree.viewerAdded.push_back(prefix + file);
    for (const std::string& copy : album.emptyCopiesRemade) {
      tree.emptyCopiesRemade.push_back(prefix + copy);
    }
    for (const std::string& name : album.convertedToSrgb) {
      tree.convertedToSrgb.push_back(prefix + name);
    }
    tree.convertedFrom.insert(tree.convertedFrom.end(), album.convertedFrom.begin(),
                              album.convertedFrom.end());
    for (const std::string& name : album.captioned) tree.captioned.push_back(prefix + name);
    tree.captionSources.insert(tree.captionSources.end(), album.captionSources.begin(),
                               album.captionSources.end());
    tree.originalsWithPosition += album.originalsWithPosition;
    for (Error problem : album.viewerProblems) {  // named as inside the album's folder
      problem.path = prefix + problem.path;
      tree.viewerProblems.push_back(std::move(problem));
    }
    tree.recordProblems.insert(tree.recordProblems.end(), album.recordProblems.begin(),
                               album.recordProblems.end());
    for (Error problem : album.pageProblems) {  // named by the page, relative to its folder
      if (!IsAbsolutePath(problem.path)) problem.path = prefix + problem.path;
      tree.pageProblems.push_back(std::move(problem));
    }
    if (album.plan) {
      if (!tree.plan) tree.plan.emplace();
      CopyPlan& plan = *tree.plan;
      plan.photos.insert(plan.photos.end(), std::make_move_iterator(album.plan->photos.begin()),
                         std::make_move_iterator(album.plan->photos.end()));
      for (std::vector<CopyEntry> CopyPlan::*list :
           {&CopyPlan::others, &CopyPlan::orphans, &CopyPlan::unasked}) {
        for (CopyEntry entry : (*album.plan).*list) {
          entry.name = prefix + entry.name;
          (plan.*list).push_back(std::move(entry));
        }
      }
      plan.complete = plan.complete && album.plan->complete;
    }
    if (album.settingsProblem) tree.settingsProblem = album.settingsProblem;
    if (album.end != RunEnd::kPageWritten && tree.end == RunEnd::kPageWritten) {
      tree.end = album.end;
      tree.error = album.error;
    }
  }
}

// Gives the albums their plans of their photos back from `joined`, into which JoinAlbums moved
// them.
void GiveBackPlans(const std::vector<GalleryJob*>& jobs, CopyPlan& joined) {
  auto from = joined.photos.begin();
  for (GalleryJob* job : jobs) {
    if (!job->result.plan) continue;
    for (PhotoPlan& photo : job->result.plan->photos) photo = std::move(*from++);
  }
}

// What goes into an album's folder of a site, as the refusal of a folder that is not the site's
// own names it.
constexpr std::string_view kAlbumFiles = "the albums' files";

// The album list of a site (kAlbumListName), as album_list.h reads and writes it.
std::vector<std::string> ReadAlbumList(const std::string& site) {
  auto bytes = ReadRegularFile(site + kSeparator + std::string(kAlbumListName), 64 << 20, "list");
  if (!bytes) return {};
  return AlbumsOfList(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void WriteAlbumList(const std::string& site, const std::vector<std::string>& albums,
                    RunResult& tree) {
  if (Status written =
          ReplaceFile(site + kSeparator + std::string(kAlbumListName), AlbumListText(albums));
      !written) {
    tree.recordProblems.push_back(written.error());
  }
}

// Whether two paths name the same folder.
bool SameFolder(const std::string& a, const std::string& b) {
  FileInfo first, second;
  return sys::Stat(a, &first) == 0 && sys::Stat(b, &second) == 0 && first.SameFile(second);
}

// The albums of the site's last run that this walk did not find, but for those below a folder
// the walk could not read, which may well still be there. One that is not the site's own
// folder (a line of the list that leads out of the site, a folder that became a link) is left
// alone and named in `refused`: what a prune removes is named by the album's record, which
// would then be somebody else's.
std::vector<std::string> GoneAlbums(const std::string& site, const AlbumWalk& walk,
                                    const std::string& photos, std::vector<Error>& refused) {
  std::vector<std::string> gone;
  for (std::string& album : ReadAlbumList(site)) {
    if (album.empty()) continue;  // the top is never gone
    const bool found = std::any_of(walk.albums.begin(), walk.albums.end(),
                                   [&](const AlbumFolder& a) { return a.path == album; });
    const std::string full = CollapseSeparatorRuns(photos + kSeparator + album);
    const bool unread = std::any_of(
        walk.problems.begin(), walk.problems.end(),
        [&](const Error& e) { return full == e.path || full.starts_with(e.path + kSeparator); });
    if (found || unread) continue;
    if (Status inside = StaysInside(site, album, kAlbumFiles); !inside) {
      // Named once, where several albums lead through the same link.
      const std::string message = inside.error().Message();
      if (std::none_of(refused.begin(), refused.end(),
                       [&](const Error& e) { return e.Message() == message; })) {
        refused.push_back(inside.error());
      }
    } else {
      gone.push_back(std::move(album));
    }
  }
  return gone;
}

// Removes what the site holds of an album whose photo folder is gone: the copies its record
// says we made and that are still as we made them, the photos placed beside its pages, its pages
// and its record. What else is there (the viewer's files, a file of somebody else's) stays, and
// so does the folder.
void RemoveGoneAlbum(const std::string& album, RunResult& tree) {
  const LoadedRecord loaded = ReadCopyRecord(album);
  // Copies are removed only from the album's own copy folders; one that is a link is named once.
  std::map<CopyKind, bool> own;
  auto ownFolder = [&](const CopyKind& kind) {
    auto [folder, first] = own.try_emplace(kind, true);
    if (first) {
      if (Status inside = StaysInside(album, CopyFolder(kind), "copies"); !inside) {
        folder->second = false;
        tree.recordProblems.push_back(inside.error());
      }
    }
    return folder->second;
  };
  for (const std::string& photo : loaded.record.Names()) {
    const std::string beside = album + kSeparator + photo;
    if (HoldsPhoto(beside, &loaded.record, photo, nullptr) && sys::RemoveFile(beside) != 0) {
      tree.recordProblems.push_back(
          Error{beside, "cannot remove the photo placed beside the page", ErrnoText(errno)});
    }
    for (const CopyKind& kind : loaded.record.KindsOf(photo)) {
      if (!ownFolder(kind)) continue;
      const std::string copy = CopyPath(album, kind, photo);
      const auto stamp = StampOf(copy);
      if (stamp && OurCopy(loaded.record, kind, photo, copy, *stamp) &&
          sys::RemoveFile(copy) != 0) {
        tree.recordProblems.push_back(
            Error{copy, "cannot remove the orphaned copy", ErrnoText(errno)});
      }
    }
  }
  RemovePagesFrom(album, 1);
  sys::RemoveFile(album + kSeparator + std::string(kPhotoTextsName));
  if (!loaded.problem) sys::RemoveFile(album + kSeparator + std::string(kCopyRecordName));
}

// The largest page a tree's run reads back to look over; ours are far smaller.
constexpr std::size_t kMaxCheckedPage = 64 << 20;

// A line per album below the report's counts: its folder, its photos and those made.
void AppendAlbumLines(const RunResult& tree, std::string& report) {
  std::string lines = "Albums: " + std::to_string(tree.albums.size()) + std::string(kCrLf);
  for (const RunResult::Album& album : tree.albums) {
    lines += "   " + VisibleText(album.path.empty() ? "." : album.path) +
             std::string(1, kSeparator) + ": " + std::to_string(album.available) +
             (album.available == 1 ? " photo" : " photos");
    if (album.processed > 0) lines += ", " + std::to_string(album.processed) + " processed";
    if (album.viewerAdded > 0) {
      lines += ", " + std::to_string(album.viewerAdded) +
               (album.viewerAdded == 1 ? " viewer file added" : " viewer files added");
    }
    lines += kCrLf;
  }
  if (!tree.folderProblems.empty()) AppendProblems(lines, "Folders left out:", tree.folderProblems);
  if (!tree.albumsRemoved.empty()) {
    lines += "Albums removed (their photo folder is gone):" + std::string(kCrLf);
    for (const std::string& path : tree.albumsRemoved) {
      lines += "   " + VisibleText(path) + std::string(1, kSeparator) + std::string(kCrLf);
    }
  }
  report += lines;
}

RunResult ProcessTree(const RunRequest& request, RunObserver& observer, RunStops stops) {
  const GalleryPlace top = PlaceOf(request.settings.sourceDirectory, request.site);
  if (TrimWhitespace(request.settings.sourceDirectory).empty()) {
    return NotPrepared(
        Error{"", "", std::string(kBlankDirectoryMessage), ErrorKind::kBlankDirectory}, top.page);
  }
  // The site is apart from the photos unless it is their very folder, however it is written.
  const bool apart = !request.site.empty() && !SameFolder(top.folder, top.photos);
  WalkOptions walkOptions;
  walkOptions.fileFilter = request.settings.fileFilter;
  walkOptions.followLinks = request.settings.followLinks;
  if (apart) walkOptions.leaveOut = top.folder;
  auto walked = WalkAlbums(top.photos, walkOptions, stops.cancel);
  if (!walked) return NotPrepared(walked.error(), top.page);
  const AlbumWalk& walk = *walked;

  RunResult tree;
  tree.pagePath = top.page;
  tree.folderProblems = walk.problems;
  if (walk.albums[0].photoCount == 0) {
    tree.end = RunEnd::kNothingMatched;
    return tree;
  }

  // Each album is a gallery of its own, in its own folder, made with the top's settings. What
  // the setting table says is an album's own (its title, description and cover) comes from a
  // settings file in its photo folder, whose turn lists add to those above.
  std::vector<std::unique_ptr<GalleryJob>> jobs;
  std::vector<SavedSettings> effective(walk.albums.size());
  for (std::size_t i = 0; i < walk.albums.size(); ++i) {
    const AlbumFolder& album = walk.albums[i];
    RunRequest albumRequest = request;
    if (!album.path.empty()) {
      const std::string photos = top.photos + kSeparator + album.path;
      const SavedSettings base = AlbumStart(effective[static_cast<std::size_t>(album.parent)]);
      effective[i] = base;
      if (auto own = ReadSettingsFile(photos, &base); !own) {
        Error problem = own.error();
        problem.cause += "; the album takes the settings of the folder above";
        tree.folderProblems.push_back(std::move(problem));
      } else if (*own) {
        // Only what is the album's own: a file an earlier run of this folder alone saved names
        // every setting, and the tree's (the command line's) stand for the rest.
        TakeAlbumOwn(**own, effective[i]);
      }
      albumRequest.settings = effective[i].settings;
      albumRequest.rotations = effective[i].rotations;
      albumRequest.settings.sourceDirectory = photos;
      albumRequest.settings.fileFilter = request.settings.fileFilter;
      albumRequest.settings.recursive = true;
      albumRequest.settings.followLinks = request.settings.followLinks;
      if (!request.site.empty()) albumRequest.site = top.folder + kSeparator + album.path;
    } else {
      effective[i] = SavedSettings{request.settings, request.rotations};
    }
    auto job = std::make_unique<GalleryJob>();
    job->run = SettleRun(albumRequest, album.photos);
    job->run.depth =
        static_cast<int>(std::count(album.path.begin(), album.path.end(), kSeparator)) +
        (album.path.empty() ? 0 : 1);
    job->result.pagePath = job->run.place.page;
    job->albumPath = album.path;
    job->result.names = job->run.names;
    job->result.available = static_cast<int>(job->run.names.size());
    // Whichever album's folder it makes them with, the run made those of a site it finds missing.
    job->folderMade = apart && !job->run.update.dryRun && !PathExists(job->run.place.folder);
    jobs.push_back(std::move(job));
  }
  // The albums inside go first, so that an album's folder the run made is empty of them when its
  // job goes.
  const struct InnerFirst {
    std::vector<std::unique_ptr<GalleryJob>>& jobs;
    ~InnerFirst() {
      while (!jobs.empty()) jobs.pop_back();
    }
  } innerFirst{jobs};
  const UpdateOptions& update = jobs[0]->run.update;
  const bool makesCopies = jobs[0]->run.makesCopies;
  std::vector<GalleryJob*> all;
  for (const auto& job : jobs) all.push_back(job.get());
  auto finish = [&](bool pageSkipped) {
    JoinAlbums(all, tree);
    tree.report = BuildReport(tree, pageSkipped, update);
    AppendAlbumLines(tree, tree.report);
    return std::move(tree);
  };
  if (update.dryRun && !makesCopies) {
    tree.end = RunEnd::kPlanned;
    tree.report = "Plan: no copies; only the pages are written\r\n";
    return tree;
  }

  // A site's folders are its own: one that became a link would take an album's copies and pages
  // wherever it leads, and its record would name what is there to be replaced and removed.
  for (std::size_t i = 0; apart && i < walk.albums.size(); ++i) {
    if (Status inside = StaysInside(top.folder, walk.albums[i].path, kAlbumFiles); !inside) {
      tree.end = RunEnd::kScanFailed;
      tree.error = inside.error();
      return tree;
    }
  }

  // The albums are written a group at a time, each locked while its group is: a tree of any
  // number of albums is made within the files the system lets a run hold open. Most trees are
  // one group.
  const std::vector<std::vector<std::size_t>> groups =
      AlbumGroups(walk, AlbumsAtOnce(request.jobs));
  const RunStopping stopping(stops);
  bool told = false;
  PhotoCount count;
  for (const auto& job : jobs) count.total += static_cast<int>(job->run.names.size());
  std::vector<std::optional<TakenTime>> earliest(
      jobs[0]->run.settings.order == PhotoOrder::kName ? 0 : walk.albums.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<GalleryJob*> group;
    std::vector<std::string> labels;
    for (const std::size_t i : groups[g]) {
      group.push_back(jobs[i].get());
      labels.push_back(
          walk.albums[i].path.empty() ? "" : walk.albums[i].path + std::string(1, kSeparator));
    }
    if (g > 0) {
      for (const std::size_t i : groups[g - 1]) {
        jobs[i]->lock.Release();
        jobs[i]->keeper.reset();  // and its record, open while copies were made
      }
    }
    // The albums are locked in the order of their folders' identities, which two runs over
    // trees that share folders (by whatever path, a link or a mount) see alike: neither holds a
    // lock the other waits for while it waits, since neither holds a lock of a group before.
    // A site's folders are made first, to have identities.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, GalleryJob*>> lockOrder;
    for (GalleryJob* job : group) {
      const GalleryPlace& place = job->run.place;
      if (apart && !update.dryRun) (void)MakeFolders(place.folder);  // LockStage says why not
      FileInfo info;
      if (sys::Stat(place.folder, &info) != 0) info = {};
      lockOrder.emplace_back(info.device, info.inode, job);
    }
    std::sort(lockOrder.begin(), lockOrder.end());
    for (const auto& [device, inode, job] : lockOrder) {
      if (!LockStage(*job, request, observer, stops, told)) {
        tree.end = job->result.end;
        tree.error = job->result.error;
        if (tree.end != RunEnd::kCancelled) return tree;
        return finish(true);
      }
    }
    // Before anything is written, a run that waited starts over from the settings as the other
    // run left them.
    if (g == 0 && told && request.settle) {
      jobs.clear();
      return SettleAgainAndRun(request, top.page, observer, stops);
    }

    if (makesCopies) {
      // The albums of a group are planned, recorded, read and written on all cores at once.
      if (!ForEachAll(group.size(), request.jobs, [&](std::size_t i) {
            return PlanStage(*group[i], request.jobs, stopping.starting());
          })) {
        MarkCancelled(tree);
        return finish(true);
      }
      if (update.dryRun) {
        for (GalleryJob* job : group) NoteUntrustedForPlan(*job);
        continue;
      }
      ForEachAll(group.size(), request.jobs, [&](std::size_t i) {
        RecordStage(*group[i]);
        return true;
      });
      RunResult planned;
      JoinAlbums(group, planned);
      observer.Planned(*planned.plan, planned.names);
      GiveBackPlans(group, *planned.plan);
    }

    const bool allStarted =
        CopyStage(group, labels, observer, request.jobs, stopping.copyStops(), count);
    if (!allStarted || stopping.copyStops().inHand.stop_requested()) {
      MarkCancelled(tree);
      return finish(true);
    }
    // The texts of the group's albums before any of its pages: an album ordered by date goes by
    // those of the albums inside it, and a stop while they are read leaves its pages as they were.
    if (!ForEachAll(group.size(), request.jobs, [&](std::size_t i) {
          return TextsOf(*group[i], request.jobs, stopping.copyStops().inHand) != nullptr;
        })) {
      MarkCancelled(tree);
      return finish(true);
    }
    // The pages, once the copies of their albums and of those inside are there: a tile's cover
    // is an album's small copy.
    tree.end = RunEnd::kPageWritten;
    if (!earliest.empty()) NoteEarliestTaken(walk, groups[g], jobs, earliest);
    for (const std::size_t i : groups[g]) {
      jobs[i]->run.navigation = NavigationOf(walk, i, jobs, earliest);
    }
    ForEachAll(group.size(), request.jobs, [&](std::size_t at) {
      const std::size_t i = groups[g][at];
      PageStage(*jobs[i], request, i == 0 && request.saveSettings, {});
      return true;
    });
    // Once every page of the group is written: a tile's cover is read from an album inside.
    for (const std::size_t i : groups[g]) RecordLearnedSizes(*jobs[i]);
  }
  if (update.dryRun) {
    JoinAlbums(all, tree);
    EndWithPlan(tree, update);
    if (apart && update.prune) {
      const auto gone = GoneAlbums(top.folder, walk, top.photos, tree.folderProblems);
      if (!gone.empty()) {
        tree.report += "Albums a run removes (their photo folder is gone):" + std::string(kCrLf);
        for (const std::string& album : gone) {
          tree.report +=
              "   " + VisibleText(album) + std::string(1, kSeparator) + std::string(kCrLf);
        }
      }
    }
    return tree;
  }
  // A site built apart keeps the list of its albums; with --prune, those whose photo folder is
  // gone leave it, and without, they stay listed for a later --prune.
  if (apart) {
    std::vector<std::string> listed;
    for (const AlbumFolder& album : walk.albums) listed.push_back(album.path);
    for (const std::string& album : GoneAlbums(top.folder, walk, top.photos, tree.folderProblems)) {
      if (update.prune) {
        RemoveGoneAlbum(top.folder + kSeparator + album, tree);
        tree.albumsRemoved.push_back(album);
      } else {
        listed.push_back(album);
      }
    }
    WriteAlbumList(top.folder, listed, tree);
  }
  // A page links to the pages above and below it: each is looked over once all are there.
  for (const auto& job : jobs) {
    if (!job->result.pageWritten() || !job->run.layout->responsive || !job->pageWrittenAnew) {
      continue;
    }
    if (auto page = ReadRegularFile(job->run.place.page, kMaxCheckedPage, "page")) {
      // The further pages link only within the album and were looked over as they were written.
      const std::string_view text(reinterpret_cast<const char*>(page->data()), page->size());
      std::erase_if(job->result.pageProblems,
                    [](const Error& problem) { return problem.path == page::PageFileName(1); });
      for (Error& problem : CheckPage(job->run.place.folder, text, job->run.depth)) {
        job->result.pageProblems.push_back(std::move(problem));
      }
    }
  }
  return finish(!jobs[0]->result.pageWritten());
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
  if (request.jobs <= 0) {
    // The processors the run may use are counted once, not at each of its parallel steps.
    RunRequest counted = request;
    counted.jobs = sys::UsableProcessors();
    return ProcessGallery(counted, observer, stops);
  }
  return request.settings.recursive ? ProcessTree(request, observer, stops)
                                    : ProcessFolder(request, observer, stops);
}

}  // namespace lumetry
