#include "gallery/run/run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_pool.h"
#include "gallery/run/copy_stage.h"
#include "gallery/run/gallery_job.h"
#include "gallery/run/lock_stage.h"
#include "gallery/run/page_stage.h"
#include "gallery/run/plan_stage.h"
#include "gallery/run/report.h"
#include "gallery/run/settle.h"
#include "gallery/run/stopping.h"
#include "gallery/site/navigation.h"
#include "gallery/site/site_albums.h"
#include "gallery/site/sitemap.h"
#include "gallery/site/viewer.h"

namespace lumetry {
namespace {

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

// The stages of a run, in order, over its settled gallery: lock, plan (or end with the plan, for
// a dry run), record, copies, pages, report. One folder goes through them as a tree of one
// album. The albums of a tree go through them a group at a time, each group locked while it
// does, so that a tree of any number of albums is made within the files the system lets a run
// hold open; most trees are one group.
class GalleryRun {
 public:
  GalleryRun(PreparedGallery gallery, const RunRequest& request, RunObserver& observer,
             RunStops stops);
  // The albums inside go first, so that an album's folder the run made is empty of them when its
  // job goes.
  ~GalleryRun() { ReleaseJobs(); }

  RunResult Run();

 private:
  enum class Went { kOn, kEnded, kSettleAgain };

  void MakeJobs();
  void ReleaseJobs();
  const UpdateOptions& update() const { return jobs_[0]->run.update; }
  std::vector<GalleryJob*> JobsOf(const std::vector<std::size_t>& group) const;
  std::vector<GalleryJob*> AllJobs() const;
  Went LockGroup(const std::vector<std::size_t>& group);
  bool PlanGroup(const std::vector<std::size_t>& group);
  bool MakeGroup(const std::vector<std::size_t>& group);
  RunResult EndDryRun();
  void PlaceTopViewer();
  void KeepSiteAlbums();
  void KeepSitemap();
  RunResult Finish(bool pageSkipped);

  PreparedGallery gallery_;
  const RunRequest& request_;  // for its `settle`, should the run have to wait
  RunObserver& observer_;
  RunStops stops_;
  RunStopping stopping_;
  RunResult whole_;
  std::vector<std::unique_ptr<GalleryJob>> jobs_;   // as gallery_.walk.albums
  std::vector<AlbumState> states_;                  // as jobs_, for the trails and tiles
  std::vector<std::optional<TakenTime>> earliest_;  // for a tree ordered by date
  PhotoCount count_;
  bool told_ = false;       // the run said it waits for another
  bool topViewer_ = false;  // the viewer's files the albums' pages share are at the top
};

GalleryRun::GalleryRun(PreparedGallery gallery, const RunRequest& request, RunObserver& observer,
                       RunStops stops)
    : gallery_(std::move(gallery)),
      request_(request),
      observer_(observer),
      stops_(std::move(stops)),
      stopping_(stops_) {}

void GalleryRun::MakeJobs() {
  const std::vector<AlbumFolder>& albums = gallery_.walk.albums;
  for (std::size_t i = 0; i < albums.size(); ++i) {
    auto job = std::make_unique<GalleryJob>();
    job->run = std::move(gallery_.albums[i]);
    job->result.pagePath = job->run.place.page;
    job->albumPath = job->run.albumPath;
    job->result.names = job->run.names;
    job->result.available = static_cast<int>(job->run.names.size());
    // Whichever album's folder it makes them with, the run made those of a site it finds missing.
    job->folderMade =
        gallery_.apart && !job->run.update.dryRun && !PathExists(job->run.place.folder);
    count_.total += job->result.available;
    jobs_.push_back(std::move(job));
  }
  for (const auto& job : jobs_) states_.push_back({&job->run, &job->sizes, nullptr});
  const bool byDate = jobs_[0]->run.settings.order != PhotoOrder::kName;
  if (gallery_.tree && byDate) earliest_.resize(albums.size());
}

void GalleryRun::ReleaseJobs() {
  while (!jobs_.empty()) jobs_.pop_back();
}

std::vector<GalleryJob*> GalleryRun::JobsOf(const std::vector<std::size_t>& group) const {
  std::vector<GalleryJob*> jobs;
  for (const std::size_t i : group) jobs.push_back(jobs_[i].get());
  return jobs;
}

std::vector<GalleryJob*> GalleryRun::AllJobs() const {
  std::vector<GalleryJob*> jobs;
  for (const auto& job : jobs_) jobs.push_back(job.get());
  return jobs;
}

// Locks the albums of `group` in the order of their folders' identities, which two runs over
// trees that share folders (by whatever path, a link or a mount) see alike: neither holds a lock
// the other waits for while it waits, since neither holds a lock of a group before. A site's
// folders are made first, to have identities.
GalleryRun::Went GalleryRun::LockGroup(const std::vector<std::size_t>& group) {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, GalleryJob*>> lockOrder;
  for (GalleryJob* job : JobsOf(group)) {
    const GalleryPlace& place = job->run.place;
    if (gallery_.apart && !update().dryRun)
      (void)MakeFolders(place.folder);  // LockStage says why not
    FileInfo info;
    if (sys::Stat(place.folder, &info) != 0) info = {};
    lockOrder.emplace_back(info.device, info.inode, job);
  }
  std::sort(lockOrder.begin(), lockOrder.end());
  for (const auto& [device, inode, job] : lockOrder) {
    if (!LockStage(*job, gallery_.waitForOtherRuns, observer_, stops_, told_)) {
      whole_.end = job->result.end;
      whole_.error = job->result.error;
      return Went::kEnded;
    }
  }
  // Before anything is written, a run that waited starts over from the settings as the other
  // run left them.
  if (group.front() == 0 && told_ && request_.settle) return Went::kSettleAgain;
  return Went::kOn;
}

// The plans of the group's albums, and for a run that writes, their records as planned. False
// when a stop came first.
bool GalleryRun::PlanGroup(const std::vector<std::size_t>& group) {
  const std::vector<GalleryJob*> jobs = JobsOf(group);
  // The albums of a group are planned, recorded, read and written on all cores at once: each
  // stage of an album touches its own files and result only.
  if (!ForEachAll(jobs.size(), gallery_.jobs, [&](std::size_t i) {
        return PlanStage(*jobs[i], gallery_.jobs, stopping_.starting());
      })) {
    return false;
  }
  if (update().dryRun) {
    for (GalleryJob* job : jobs) NoteUntrustedForPlan(*job);
    return true;
  }
  ForEachAll(jobs.size(), gallery_.jobs, [&](std::size_t i) {
    RecordStage(*jobs[i]);
    return true;
  });
  RunResult planned;
  JoinAlbums(jobs, false, planned);
  observer_.Planned(*planned.plan, planned.names);
  GiveBackPlans(jobs, *planned.plan);
  return true;
}

// The copies of the group's albums, then their pages. False when a stop left the group's pages
// unwritten.
bool GalleryRun::MakeGroup(const std::vector<std::size_t>& group) {
  const std::vector<GalleryJob*> jobs = JobsOf(group);
  std::vector<std::string> labels;
  for (const GalleryJob* job : jobs) {
    labels.push_back(job->albumPath.empty() ? "" : job->albumPath + std::string(1, kSeparator));
  }
  const std::stop_token inHand = stopping_.copyStops().inHand;
  // A run stopped before every photo was seen to writes no page: the old page stays whole.
  if (!CopyStage(jobs, labels, observer_, gallery_.jobs, stopping_.copyStops(), count_) ||
      inHand.stop_requested()) {
    return false;
  }
  // The texts of the group's albums before any of its pages: an album ordered by date goes by
  // those of the albums inside it, and a stop while they are read leaves its pages as they were.
  if (!ForEachAll(group.size(), gallery_.jobs, [&](std::size_t at) {
        const std::size_t i = group[at];
        states_[i].texts = TextsOf(*jobs_[i], gallery_.jobs, inHand);
        return states_[i].texts != nullptr;
      })) {
    return false;
  }
  // The pages, once the copies of their albums and of those inside are there: a tile's cover
  // is an album's small copy.
  whole_.end = RunEnd::kPageWritten;
  if (!topViewer_ && gallery_.addViewer && jobs_.size() > 1 && !jobs_[1]->run.placesViewer) {
    PlaceTopViewer();
  }
  if (!earliest_.empty()) NoteEarliestTaken(gallery_.walk, group, states_, earliest_);
  // The trails and tiles first, in order, since a tile reads the sizes of the albums inside.
  std::vector<page::AlbumNavigation> navigations(group.size());
  for (std::size_t at = 0; gallery_.tree && at < group.size(); ++at) {
    navigations[at] = NavigationOf(gallery_.walk, group[at], states_, earliest_);
  }
  ForEachAll(group.size(), gallery_.jobs, [&](std::size_t at) {
    const std::size_t i = group[at];
    PageStage(*jobs_[i], gallery_, navigations[at], gallery_.addViewer && !(i == 0 && topViewer_),
              i == 0 && gallery_.saveSettings, {});
    return true;
  });
  // Once every page of the group is written: a tile's cover is read from an album inside.
  for (GalleryJob* job : jobs) RecordLearnedSizes(*job);
  return true;
}

// A dry run ends with the plans of all its albums, and for a site built apart with --prune,
// the albums a run would remove.
RunResult GalleryRun::EndDryRun() {
  JoinAlbums(AllJobs(), gallery_.tree, whole_);
  EndWithPlan(whole_, update());
  if (gallery_.tree && gallery_.apart && update().prune) {
    const auto gone =
        GoneAlbums(gallery_.top.folder, gallery_.walk, gallery_.top.photos, whole_.folderProblems);
    if (!gone.empty()) {
      whole_.report += "Albums a run removes (their photo folder is gone):" + std::string(kCrLf);
      for (const std::string& album : gone) {
        whole_.report +=
            "   " + VisibleText(album) + std::string(1, kSeparator) + std::string(kCrLf);
      }
    }
  }
  return std::move(whole_);
}

// The albums of a tree whose pages share one viewer find it at the top, placed before the first
// of their pages is written, wherever the top's own page comes in the order of the groups.
void GalleryRun::PlaceTopViewer() {
  GalleryJob& top = *jobs_[0];
  ViewerOutcome viewer = PlaceViewerFiles(top.run.place.folder, top.run.layout->name);
  top.result.viewerAdded = std::move(viewer.added);
  top.result.viewerProblems = std::move(viewer.problems);
  topViewer_ = true;
}

// A gallery published at a known address lists every page it wrote in its site map; one that
// no longer says where it is published keeps none.
void GalleryRun::KeepSitemap() {
  std::vector<std::string> addresses;
  const std::string& base = jobs_[0]->run.settings.baseUrl;
  for (const auto& job : jobs_) {
    if (base.empty() || !job->result.pageWritten()) continue;
    for (int page = 1; page <= job->pageCount; ++page) {
      addresses.push_back(PageAddress(base, job->run.albumPath, page));
    }
  }
  lumetry::KeepSitemap(jobs_[0]->run.place.folder, addresses, jobs_[0]->result.pageProblems);
}

// A site built apart keeps the list of its albums; with --prune, those whose photo folder is
// gone leave it, and without, they stay listed for a later --prune.
void GalleryRun::KeepSiteAlbums() {
  const GalleryPlace& top = gallery_.top;
  std::vector<std::string> listed;
  for (const AlbumFolder& album : gallery_.walk.albums) listed.push_back(album.path);
  for (const std::string& album :
       GoneAlbums(top.folder, gallery_.walk, top.photos, whole_.folderProblems)) {
    if (update().prune) {
      RemoveGoneAlbum(top.folder + kSeparator + album, whole_.recordProblems);
      whole_.albumsRemoved.push_back(album);
    } else {
      listed.push_back(album);
    }
  }
  WriteAlbumList(top.folder, listed, whole_.recordProblems);
}

RunResult GalleryRun::Finish(bool pageSkipped) {
  JoinAlbums(AllJobs(), gallery_.tree, whole_);
  whole_.report = BuildReport(whole_, pageSkipped, update());
  if (gallery_.tree) AppendAlbumLines(whole_, whole_.report);
  return std::move(whole_);
}

RunResult GalleryRun::Run() {
  whole_.pagePath = gallery_.top.page;
  whole_.folderProblems = gallery_.folderProblems;
  if (gallery_.walk.albums[0].photoCount == 0) {
    whole_.end = RunEnd::kNothingMatched;
    return std::move(whole_);
  }
  MakeJobs();
  if (update().dryRun && !jobs_[0]->run.makesCopies) {
    whole_.end = RunEnd::kPlanned;
    whole_.report = gallery_.tree ? "Plan: no copies; only the pages are written\r\n"
                                  : "Plan: no copies; only the page is written\r\n";
    return std::move(whole_);
  }
  // A site's folders are its own: one that became a link would take an album's copies and pages
  // wherever it leads, and its record would name what is there to be replaced and removed.
  for (std::size_t i = 0; gallery_.apart && i < jobs_.size(); ++i) {
    if (Status inside = StaysInside(gallery_.top.folder, jobs_[i]->albumPath, kAlbumFiles);
        !inside) {
      whole_.end = RunEnd::kScanFailed;
      whole_.error = inside.error();
      return std::move(whole_);
    }
  }
  const auto groups = AlbumGroups(gallery_.walk, AlbumsAtOnce(gallery_.jobs));
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) {
      for (GalleryJob* job : JobsOf(groups[g - 1])) {
        job->lock.Release();
        job->keeper.reset();  // and its record, open while copies were made
      }
    }
    switch (LockGroup(groups[g])) {
      case Went::kOn:
        break;
      case Went::kEnded:
        if (whole_.end == RunEnd::kCancelled) return Finish(true);
        return std::move(whole_);
      case Went::kSettleAgain:
        ReleaseJobs();
        return SettleAgainAndRun(request_, gallery_.top.page, observer_, stops_);
    }
    const bool planned = !jobs_[0]->run.makesCopies || PlanGroup(groups[g]);
    if (planned && update().dryRun) continue;
    if (!planned || !MakeGroup(groups[g])) {
      MarkCancelled(whole_);
      return Finish(true);
    }
  }
  if (update().dryRun) return EndDryRun();
  if (gallery_.tree && gallery_.apart) KeepSiteAlbums();
  if (jobs_[0]->result.pageWritten()) KeepSitemap();
  if (gallery_.tree) CheckTreePages(AllJobs());
  return Finish(!jobs_[0]->result.pageWritten());
}

}  // namespace

RunResult ProcessGallery(const RunRequest& request, RunObserver& observer, RunStops stops) {
  if (request.jobs <= 0) {
    // The processors the run may use are counted once, not at each of its parallel steps.
    RunRequest counted = request;
    counted.jobs = sys::UsableProcessors();
    return ProcessGallery(counted, observer, stops);
  }
  // The run works on its own copy of the request, settled now: a value the user changes after
  // Cancel can no longer reach a photo in hand.
  auto prepared = PrepareGallery(request, stops.cancel);
  if (!prepared) {
    return NotPrepared(prepared.error(),
                       PlaceOf(request.settings.sourceDirectory, request.site).page);
  }
  return GalleryRun(std::move(prepared).value(), request, observer, stops).Run();
}

}  // namespace lumetry
