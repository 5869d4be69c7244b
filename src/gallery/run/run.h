// One build run: scan the source directory, make the missing copies of every photo on all
// cores, write the page, and say what was done. Front ends (the CLI, the desktop form, tests)
// drive the same code and hear from it only through a RunObserver.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gallery/copies/renditions.h"
#include "gallery/plan/copy_plan.h"
#include "gallery/settings/gallery_settings.h"
#include "gallery/settings/prepared_run.h"
#include "gallery/settings/settings_file.h"

namespace lumetry {

inline constexpr std::string_view kBlankDirectoryMessage = "Input-path (Directory) not set.";
// What a run says while another run holds its gallery, and why one that may not wait ends.
inline constexpr std::string_view kWaitingText = "waiting for another run on this gallery\u2026";
inline constexpr std::string_view kBusyText = "another run is working on this gallery";

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Another run holds the gallery, and this one waits for it to end (kWaitingText). Called at
  // most once, from the thread that called ProcessGallery.
  virtual void Waiting() {}
  // The plan is made and the run is about to carry it out (not called for a dry run). A tree of
  // more albums than the run may hold open at once is planned and made a group of albums at a
  // time: then once for each group, with its plan and its photos.
  virtual void Planned(const CopyPlan& plan, const std::vector<std::string>& names) {
    (void)plan, (void)names;
  }
  // Called once the photo list is known, before any photo starts.
  virtual void Started(int total) { (void)total; }
  // A photo is finished: `done` of `total`, `name` the one just finished. Calls come from the
  // worker threads, one at a time, with `done` rising by one each call.
  virtual void Progress(int done, int total, std::string_view name) {
    (void)done, (void)total, (void)name;
  }
};

struct RunRequest {
  GallerySettings settings;
  RotationLists rotations;
  int jobs = 0;  // worker threads; 0 means one per core it may use (sys::UsableProcessors)
  // Put the viewer's files beside a page that needs them, where they are missing.
  bool addViewer = true;
  // The language the Responsive page says it is in (its lang attribute): the front end's, as
  // LanguageOfLocale gives it.
  std::string pageLanguage = "en";
  // Beyond making missing copies: remaking changed ones, pruning, or only planning.
  UpdateOptions update;
  // Wait while another run works on the gallery; without it the run ends at once (kBusy).
  bool waitForOtherRuns = true;
  // Once the page is written, save the settings and turn lists in the gallery's settings file,
  // still holding the gallery's lock (RunResult::settingsProblem says if that failed).
  bool saveSettings = false;
  // Where the gallery is built, when not in the photos' own folder: a run then writes nothing
  // into the photos' folders. With a folder tree, the site keeps the tree's layout.
  std::string site;
  // Settles the request again from the gallery's settings file, with what the front end was
  // given over it. A run that had to wait for another calls it once it holds the gallery, since
  // the other run may have saved other settings meanwhile; an error ends the run (kScanFailed).
  // Without it, a run that waited keeps the request as it was given.
  std::function<Status(RunRequest&)> settle;
};

enum class RunEnd {
  kPageWritten,     // the page is in place
  kNothingMatched,  // no name matched the filter; nothing was written
  kBlankFilter,     // the filter holds no pattern
  kBlankDirectory,  // no source directory was given
  kScanFailed,      // the directory could not be read, or a copy folder is not a real folder
  kBusy,            // another run holds the gallery and the request said not to wait
  kCancelled,       // stopped before every photo had started; no page
  kPageFailed,      // the copies are done but the page could not be written
  kPlanned,         // a dry run: the plan is in the report, and nothing was written
};

struct RunResult {
  RunEnd end = RunEnd::kNothingMatched;
  std::string report;    // CR LF line ends; empty when the run ended before its photo loop
  std::string pagePath;  // the page's full path, separator runs collapsed
  int available = 0;     // photos that matched the filter
  int processed = 0;     // photos that lacked at least one copy
  std::vector<std::string> names;        // the photo list, in page order
  std::vector<Error> failures;           // photos without a copy or damaged, in list order
  std::vector<std::string> uncopied;     // those of them left without a copy, once, in order
  std::vector<std::string> viewerAdded;  // viewer files written, relative to the gallery folder
  std::vector<Error> viewerProblems;     // viewer files that could not be written
  std::optional<CopyPlan> plan;          // what the run set out to do with the copies
  std::vector<Error> recordProblems;     // the gallery's lock, the record, removing orphans
  // Empty files found where copies belong and replaced by whole copies ("medium/a.jpg").
  std::vector<std::string> emptyCopiesRemade;
  std::vector<Error> pageProblems;       // what the look over a Responsive page found
  std::optional<Error> error;            // why the run ended early or wrote no page
  std::optional<Error> settingsProblem;  // why the settings file was not saved, when asked to
  // A run over a folder tree: folders left out of the walk, and the albums, top first, each with
  // its folder relative to the top ("" for the top), its own photos and those that lacked a copy.
  // The names and problems above are then relative to the top too ("2024/Paris/a.jpg").
  std::vector<Error> folderProblems;
  struct Album {
    std::string path;
    int available = 0;
    int processed = 0;
    int viewerAdded = 0;  // viewer files written beside its page
  };
  std::vector<Album> albums;
  // A site built apart from the photos, with --prune: the albums whose photo folder is gone, by
  // their folder in the site, whose copies and pages were removed.
  std::vector<std::string> albumsRemoved;
  // The photos whose copies were converted to sRGB, in list order, and the name of the profile
  // each was converted from. A profile that could not be used is among the failures, though
  // the photo has its copies.
  std::vector<std::string> convertedToSrgb;
  std::vector<std::string> convertedFrom;
  // The photos with a title or a caption from their metadata or a sidecar, in page order, and
  // for each where they came from ("title from XMP dc:title; caption from EXIF UserComment").
  std::vector<std::string> captioned;
  std::vector<std::string> captionSources;
  // The photos whose page links the original photo, which holds a GPS position: published with
  // the page.
  int originalsWithPosition = 0;

  bool pageWritten() const { return end == RunEnd::kPageWritten; }
};

// How a run can be stopped. `cancel` (the Cancel button, a first Ctrl+C) starts no further
// photo and lets the photos in hand finish. `abort` (closing the window, a second Ctrl+C) does
// that and also stops the photos in hand within about a second: their decodes end early and they
// get no copy. Either way no page is written, nothing half-written is left, and the report says
// the run was cancelled.
struct RunStops {
  std::stop_token cancel;
  std::stop_token abort;
};

// Saves `saved` in its gallery's settings file without a run, holding the gallery's lock so
// that no run is writing the gallery meanwhile; while one is, it fails at once (kBusyText).
Status SaveGallerySettings(const SavedSettings& saved);

// Runs the whole job; see RunStops for how it ends early.
RunResult ProcessGallery(const RunRequest& request, RunObserver& observer, RunStops stops = {});

}  // namespace lumetry
