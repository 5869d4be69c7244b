#include "gallery/run/lock_stage.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/files.h"
#include "base/text.h"
#include "gallery/run/stopping.h"
#include "gallery/settings/settings_file.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/own_files.h"

namespace lumetry {
namespace {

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
// run was asked not to (`wait`). Where the lock cannot be had at all (a file system without locks,
// a folder that takes no new file) the run goes on without it, and `problems` says what that risks.
Locked LockGallery(const std::string& folder, LockMode mode, bool wait, RunObserver& observer,
                   const RunStops& stops, FileLock& lock, std::vector<Error>& problems,
                   bool& told) {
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
    if (!wait) return Locked::kBusy;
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

}  // namespace

bool LockStage(GalleryJob& job, bool wait, RunObserver& observer, const RunStops& stops,
               bool& told) {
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
                      run.update.dryRun ? LockMode::kShared : LockMode::kExclusive, wait, observer,
                      stops, job.lock, result.recordProblems, told)) {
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

Status SaveGallerySettings(const SavedSettings& saved) {
  const std::string folder = PlaceOf(saved.settings.sourceDirectory).folder;
  FileLock lock;
  if (lock.TryLock(GalleryLockPath(folder), LockMode::kExclusive) == LockState::kBusy) {
    return Error{SettingsPath(folder), "not saved", std::string(kBusyText)};
  }
  return WriteSettingsFile(saved);
}

}  // namespace lumetry
