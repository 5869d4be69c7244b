/*
 * Turns a gallery whose copies are finished into its HTML pages. TextsOf gathers the photos' texts
 * and keeps them in the job; PageStage hands them to the page writer, takes the outcome into the
 * job's result and may save the settings. Sizes learned while the page is written are there for
 * RecordLearnedSizes only after PageStage, and CheckTreePages needs the whole tree's pages on
 * disk.
 */
#include "gallery/run/page_stage.h"

#include <utility>

#include "base/files.h"
#include "gallery/run/stopping.h"
#include "gallery/settings/settings_file.h"
#include "gallery/site/gallery_page.h"
#include "gallery/site/originals.h"
#include "gallery/site/page_check.h"

namespace lumetry {
namespace {

// The largest page a tree's run reads back to look over; ours are far smaller.
constexpr std::size_t kMaxCheckedPage = 64 << 20;

}  // namespace

const std::vector<PhotoTexts>* TextsOf(GalleryJob& job, int jobs, const std::stop_token& stop) {
  if (!job.texts) {
    std::vector<std::optional<imaging::PhotoText>> known(job.outcomes.size());
    for (std::size_t i = 0; i < job.outcomes.size(); ++i) {
      // The text is moved out of the outcome, so from here on job.texts is the place to read it.
      known[i] = std::move(job.outcomes[i].text);
    }
    auto texts = PageTexts(job.run, known, jobs, stop);
    // The stop is looked at before the texts are stored, or the next call would take a list cut
    // short for a finished one.
    if (stop.stop_requested()) return nullptr;
    job.texts = std::move(texts);
  }
  return &*job.texts;
}

void PageStage(GalleryJob& job, const PreparedGallery& gallery,
               const page::AlbumNavigation& navigation, bool addViewer, bool saveSettings,
               const std::stop_token& stop) {
  RunResult& result = job.result;
  const std::vector<PhotoTexts>* texts = TextsOf(job, gallery.jobs, stop);
  if (!texts) {
    MarkCancelled(result);
    return;
  }
  PlaceOriginals(job.run, job.keeper ? &job.keeper->record() : nullptr, result.pageProblems);
  PageOutcome page =
      WriteGalleryPage(job.run, navigation, addViewer, gallery.jobs, *texts, job.sizes);
  job.pageWrittenAnew = page.firstWrittenAnew;
  job.pageCount = page.pages;
  result.viewerAdded.insert(result.viewerAdded.end(), page.viewerAdded.begin(),
                            page.viewerAdded.end());
  result.viewerProblems.insert(result.viewerProblems.end(), page.viewerProblems.begin(),
                               page.viewerProblems.end());
  result.captioned = std::move(page.captioned);
  result.captionSources = std::move(page.captionSources);
  result.originalsWithPosition = page.originalsWithPosition;
  result.pageProblems.insert(result.pageProblems.end(), page.problems.begin(), page.problems.end());
  // The page writer's findings are taken over above this test, so a failed page still reports its
  // viewer files and problems.
  if (!page.written) {
    result.end = RunEnd::kPageFailed;
    result.error = std::move(page.error);
    return;
  }
  result.end = RunEnd::kPageWritten;
  if (!saveSettings) return;
  SavedSettings saved{job.run.settings, job.run.rotations};
  saved.settings.sourceDirectory = job.run.place.folder;
  // A failure to save becomes settingsProblem and leaves the run's end at kPageWritten.
  if (Status written = WriteSettingsFile(saved); !written) result.settingsProblem = written.error();
}

void RecordLearnedSizes(GalleryJob& job) {
  if (!job.keeper || !job.result.plan || !job.sizes.learned()) return;
  job.keeper->Write(RecordEntries(job.run.place.folder, job.run.names, *job.result.plan,
                                  job.orphansKept, &job.made, &job.sizes));
}

void CheckTreePages(const std::vector<GalleryJob*>& jobs) {
  for (GalleryJob* job : jobs) {
    if (!job->result.pageWritten() || !job->run.layout->responsive || !job->pageWrittenAnew) {
      continue;
    }
    // A page that cannot be read, or is over 64 MiB, keeps the problems found when it was written.
    if (auto page = ReadRegularFile(job->run.place.page, kMaxCheckedPage, "page")) {
      // The further pages link only within the album and were looked over as they were written.
      const std::string_view text(reinterpret_cast<const char*>(page->data()), page->size());
      // The first page's earlier problems go before the new ones come in: a link to a page written
      // since may hold now, and one still broken would be listed twice.
      std::erase_if(job->result.pageProblems,
                    [](const Error& problem) { return problem.path == page::PageFileName(1); });
      for (Error& problem : CheckPage(job->run.place.folder, text, job->run.depth)) {
        job->result.pageProblems.push_back(std::move(problem));
      }
    }
  }
}

}  // namespace lumetry
