/*
 * Builds the text report of a run, and for a folder tree first joins the albums' results into one.
 * JoinAlbums puts each album's path before its names and moves the photo plans into the tree's
 * plan; BuildReport and AppendAlbumLines turn the joined result into text; GiveBackPlans then
 * returns the photo plans to the albums. A report that shows the plan must therefore be built
 * between the join and the return. A result with an empty albums list gets the wording for a
 * single folder.
 */
#include "gallery/run/report.h"

#include <string>

#include "base/text.h"

namespace lumetry {

// The heading is written even when there are no problems, so callers check for that first.
void AppendProblems(std::string& report, std::string_view heading,
                    const std::vector<Error>& problems) {
  report += heading;
  report += kCrLf;
  for (const Error& problem : problems) {
    report += "   ";
    report += VisibleText(problem.Message());
    report += kCrLf;
  }
}

namespace {

// How many albums the advice of a tree names before it counts the rest.
constexpr std::size_t kAdvisedAlbums = 10;

// In a tree each album keeps its copies in folders of its own, and --update remakes the copies
// whose settings changed without anybody deleting a thing: the advice names both.
void AppendTreeAdvice(const std::vector<RunResult::Album>& albums, std::string& report) {
  report += "   Run again with --update: it remakes the copies made with other settings and";
  report += kCrLf;
  report += "   keeps the rest. Each album keeps its copies in folders of its own:";
  report += kCrLf;
  std::size_t named = 0, withCopies = 0;
  for (const RunResult::Album& album : albums) {
    if (album.available == album.processed) continue;  // nothing there from an earlier run
    ++withCopies;
    // Past the tenth name the loop goes on only to count: with 13 albums to advise on, ten are
    // named and the last line says "and 3 albums more".
    if (named == kAdvisedAlbums) continue;
    ++named;
    const std::string folder = album.path.empty() ? "./" : VisibleText(album.path) + "/";
    report += "     " + folder + "medium/  " + folder + "small/";
    report += kCrLf;
  }
  if (withCopies > named) {
    const std::size_t more = withCopies - named;
    report += "     and " + std::to_string(more) + (more == 1 ? " album more" : " albums more");
    report += kCrLf;
  }
}

// The counts, and the advice of the classic report where photos were left as they were.
void AppendCounts(const RunResult& result, bool pageSkipped, const UpdateOptions& update,
                  std::string& report) {
  report += "Available files to process: ";
  report += std::to_string(result.available);
  report += kCrLf;
  report += "Files processed: ";
  report += std::to_string(result.processed);
  // Advice is due when, say, 0 of 120 photos were processed. With remakeChanged it is left out,
  // and BuildReport ends with the plan's text if there is a plan.
  if (result.processed != result.available && !update.remakeChanged) {
    report += kCrLf;
    report += kCrLf;
    report +=
        "If you changed photo parameters (size, quality or rotation) and want to reprocess...";
    report += kCrLf;
    if (result.albums.empty()) {
      report += "   Manually (carefully!) delete:";
      report += kCrLf;
      report += "     ./medium/";
      report += kCrLf;
      report += "     ./small/";
      report += kCrLf;
      report +=
          "This program will not over-write photos, so you will need to manually (carefully!) "
          "delete the generated \"medium\" and \"small\" photo directories if you would like to "
          "try different size, quality or rotation settings.";
      report += kCrLf;
    } else {
      AppendTreeAdvice(result.albums, report);
    }
  }
  // Without advice the first line end closes the "Files processed" line and the second leaves one
  // blank line; after the advice, whose last line is already closed, both leave blank lines.
  report += kCrLf;
  report += kCrLf;
  if (pageSkipped) {
    report += "New HTML file not written.";
    report += kCrLf;
    report += kCrLf;
  }
}

// Beyond the counts: which photos had problems (most got no copy), and why the page is
// missing, if it is.
void AppendProblemsOf(const RunResult& result, std::string& report) {
  if (!result.failures.empty()) {
    AppendProblems(report, "Photos with problems:", result.failures);
    report += kCrLf;
  }
  if (!result.emptyCopiesRemade.empty()) {
    report += "Empty copies made again:";
    report += kCrLf;
    for (const std::string& copy : result.emptyCopiesRemade) {
      report += "   ";
      report += VisibleText(copy);
      report += kCrLf;
    }
  }
  // Only a failed page has its error written here; a run that ended as kBusy, for one, gets no
  // line for it from this function.
  if (result.error && result.end == RunEnd::kPageFailed) {
    report += VisibleText(result.error->Message());
    report += kCrLf;
  }
  // A tree counts them on each album's line instead: a list of every album's files helps no one.
  if (!result.viewerAdded.empty() && result.albums.empty()) {
    report += "Viewer files added: ";
    for (std::size_t i = 0; i < result.viewerAdded.size(); ++i) {
      if (i > 0) report += ", ";
      report += VisibleText(result.viewerAdded[i]);
    }
    report += kCrLf;
  }
  if (!result.viewerProblems.empty()) {
    AppendProblems(report, "Viewer files not added:", result.viewerProblems);
  }
  if (!result.pageProblems.empty()) AppendProblems(report, "Page check:", result.pageProblems);
  if (!result.recordProblems.empty()) {
    AppendProblems(report, "Record of copies:", result.recordProblems);
  }
}

// What the run noted of the photos themselves.
void AppendNotes(const RunResult& result, std::string& report) {
  if (const std::size_t converted = result.convertedToSrgb.size(); converted > 0) {
    report += "Colour: " + std::to_string(converted) +
              (converted == 1 ? " photo converted to sRGB" : " photos converted to sRGB");
    report += kCrLf;
  }
  if (const std::size_t captioned = result.captioned.size(); captioned > 0) {
    report +=
        "Captions: " + std::to_string(captioned) +
        (captioned == 1 ? " photo has a title or caption" : " photos have a title or caption");
    report += kCrLf;
  }
  if (const int linked = result.originalsWithPosition; linked > 0) {
    report += linked == 1 ? "1 photo links its original, which holds a GPS position"
                          : std::to_string(linked) +
                                " photos link their originals, which hold a GPS position";
    report += kCrLf;
  }
}

}  // namespace

std::string BuildReport(const RunResult& result, bool pageSkipped, const UpdateOptions& update) {
  std::string report;
  AppendCounts(result, pageSkipped, update, report);
  AppendProblemsOf(result, report);
  AppendNotes(result, report);
  // PlanText gets the plan together with result.names, so for a tree the joined plan must still
  // hold its photos here.
  if (result.plan && (update.remakeChanged || update.prune)) {
    report += PlanText(*result.plan, result.names, update);
  }
  return report;
}

// Lists the albums that JoinAlbums gathered with listAlbums set. An album at 2024/Paris with 12
// photos, 3 of them processed, gives "2024/Paris/: 12 photos, 3 processed"; the processed and
// viewer parts are left out when zero.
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

// Only the plan starts afresh: counts and lists are added to what tree already holds, so joining
// twice into the same tree would count each album twice. Entries are copied before the prefix goes
// on, which leaves the albums' own names relative to their folders.
void JoinAlbums(const std::vector<GalleryJob*>& jobs, bool listAlbums, RunResult& tree) {
  tree.plan.reset();
  for (GalleryJob* job : jobs) {
    RunResult& album = job->result;
    const std::string& path = job->albumPath;
    // The top album has an empty path and so no prefix; with the path 2024/Paris, a.jpg becomes
    // 2024/Paris/a.jpg.
    const std::string prefix = path.empty() ? "" : path + kSeparator;
    if (listAlbums) {
      tree.albums.push_back(
          {path, album.available, album.processed, static_cast<int>(album.viewerAdded.size())});
    }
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
    // Collect fills convertedToSrgb and convertedFrom in pairs, and appending both album by album
    // keeps equal positions on the same photo.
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
      // An absolute path already says where the file is, and a prefix would spoil it.
      if (!IsAbsolutePath(problem.path)) problem.path = prefix + problem.path;
      tree.pageProblems.push_back(std::move(problem));
    }
    if (album.plan) {
      if (!tree.plan) tree.plan.emplace();
      CopyPlan& plan = *tree.plan;
      // The photos are moved, in the album order tree.names has too. The album's vector keeps its
      // length but holds moved-from elements until GiveBackPlans refills it, so the album's plan
      // must not be read in between.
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
    // The first album that ended without a written page decides how the tree ends, provided
    // tree.end was kPageWritten before the join. A settingsProblem is taken from the last album
    // that has one.
    if (album.end != RunEnd::kPageWritten && tree.end == RunEnd::kPageWritten) {
      tree.end = album.end;
      tree.error = album.error;
    }
  }
}

// Takes the photos in the order JoinAlbums put them in, so jobs must be the same list in the same
// order and joined.photos must not have been reordered or shortened. With albums of 3 and 2
// photos, positions 0 to 2 go to the first album, 3 and 4 to the second. Afterwards joined holds
// moved-from photos and can no longer be reported.
void GiveBackPlans(const std::vector<GalleryJob*>& jobs, CopyPlan& joined) {
  auto from = joined.photos.begin();
  for (GalleryJob* job : jobs) {
    // An album without a plan added nothing to the joined list, so passing over it keeps the
    // iterator in step.
    if (!job->result.plan) continue;
    for (PhotoPlan& photo : job->result.plan->photos) photo = std::move(*from++);
  }
}

}  // namespace lumetry
