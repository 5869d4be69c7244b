#include "gallery/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "gallery/photo_pool.h"
#include "gallery/scan.h"
#include "gallery/viewer.h"
#include "page/page_writer.h"

namespace lumetry {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// A heading, then one indented line per problem, names shown with their control characters.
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

std::string BuildReport(const RunResult& result, bool pageSkipped) {
  std::string report;
  report += "Available files to process: ";
  report += std::to_string(result.available);
  report += kCrLf;
  report += "Files processed: ";
  report += std::to_string(result.processed);
  if (result.processed != result.available) {
    report += kCrLf;
    report += kCrLf;
    report +=
        "If you changed photo parameters (size, quality or rotation) and want to reprocess...";
    report += kCrLf;
    report += "   Manually (carefully!) delete:";
    report += kCrLf;
    report += "     ./medium/";
    report += kCrLf;
    report += "     ./small/";
    report += kCrLf;
    report +=
        "This program will not over-write photos, so you will need to manually (carefully!) "
        "delete the generated \"medium\" and \"small\" photo directories if you would like to try "
        "different size, quality or rotation settings.";
    report += kCrLf;
  }
  report += kCrLf;
  report += kCrLf;
  if (pageSkipped) {
    report += "New HTML file not written.";
    report += kCrLf;
    report += kCrLf;
  }
  // Beyond the counts: which photos had problems (most got no copy), and why the page is
  // missing, if it is.
  if (!result.failures.empty()) {
    AppendProblems(report, "Photos with problems:", result.failures);
    report += kCrLf;
  }
  if (result.error && result.end == RunEnd::kPageFailed) {
    report += VisibleText(result.error->Message());
    report += kCrLf;
  }
  if (!result.viewerAdded.empty()) {
    report += "Viewer files added: ";
    for (std::size_t i = 0; i < result.viewerAdded.size(); ++i) {
      if (i > 0) report += ", ";
      report += result.viewerAdded[i];
    }
    report += kCrLf;
  }
  if (!result.viewerProblems.empty()) {
    AppendProblems(report, "Viewer files not added:", result.viewerProblems);
  }
  return report;
}

// The failure of one photo as the report shows it: the photo's name, then what went wrong.
Error PhotoFailure(const std::string& name, const Error& cause) {
  Error failure = cause;
  failure.path = name;
  return failure;
}

// The folders a run works in, separator runs collapsed.
struct RunFolders {
  std::string photos;
  std::string medium;
  std::string small;
};

// Checks the request, scans the folder and readies the copy folders. Returns false, with the
// result's end and error set, when the run ends here.
bool Prepare(const GallerySettings& settings, RunResult& result, RunFolders& folders) {
  if (TrimWhitespace(settings.sourceDirectory).empty()) {
    result.end = RunEnd::kBlankDirectory;
    result.error = Error{"", "", std::string(kBlankDirectoryMessage), ErrorKind::kBlankDirectory};
    return false;
  }
  folders.photos = CollapseSeparatorRuns(settings.sourceDirectory);
  auto scanned = ScanSourceDirectory(folders.photos, settings.fileFilter);
  if (!scanned) {
    result.end = scanned.error().kind == ErrorKind::kBlankFilter ? RunEnd::kBlankFilter
                                                                 : RunEnd::kScanFailed;
    result.error = scanned.error();
    return false;
  }
  result.names = std::move(scanned).value();
  result.available = static_cast<int>(result.names.size());
  if (result.names.empty()) {
    result.end = RunEnd::kNothingMatched;
    return false;
  }

  folders.medium = folders.photos + kSeparator + "medium";
  folders.small = folders.photos + kSeparator + "small";
  for (const std::string* folder : {&folders.medium, &folders.small}) {
    // A failure here (it exists, or the folder is read-only) shows up as each copy's own error.
    mkdir(folder->c_str(), 0777);
    RemoveStaleTemporaries(*folder);
  }
  RemoveStaleTemporaries(folders.photos);
  return true;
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
RenditionOutcome CopiesOf(const RunFolders& folders, const std::string& name,
                          const RenditionSettings& settings, const RotationLists& rotations,
                          std::stop_token abort) {
  auto failed = [&](std::string cause, ErrorKind kind) {
    return RenditionOutcome{
        true, {Error{folders.photos + kSeparator + name, "cannot make the copies", cause, kind}}};
  };
  try {
    return MakeRenditions(folders.photos, name, settings, rotations, abort);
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
    for (const Error& problem : outcomes[i].problems) {
      if (problem.kind == ErrorKind::kCancelled) continue;
      result.failures.push_back(PhotoFailure(result.names[i], problem));
    }
  }
}

// Writes the page of a run whose every photo was seen to, and first, unless asked not to, the
// viewer's files it needs, so that the page works as soon as it is there.
void WriteGalleryPage(const GallerySettings& settings, bool addViewer, const std::string& directory,
                      RunResult& result) {
  if (addViewer) {
    ViewerOutcome viewer = PlaceViewerFiles(directory, settings.templateName);
    result.viewerAdded = std::move(viewer.added);
    result.viewerProblems = std::move(viewer.problems);
  }
  const page::PageText text{settings.title, settings.description, settings.columns,
                            settings.smallWidth};
  const std::string page = page::WritePage(settings.templateName, text, result.names);
  if (Status written = ReplaceFile(result.pagePath, page); written) {
    SyncDirectory(directory);
    result.end = RunEnd::kPageWritten;
  } else {
    result.end = RunEnd::kPageFailed;
    result.error = written.error();
  }
}

}  // namespace

RunResult ProcessGallery(const RunRequest& request, RunObserver& observer, RunStops stops) {
  // The run works on its own copy of the settings and rotation lists, taken now: a value the
  // user changes after Cancel can no longer reach a photo in hand.
  const GallerySettings settings = request.settings;
  const RotationLists rotations = request.rotations;

  RunResult result;
  result.pagePath = CollapseSeparatorRuns(settings.sourceDirectory + kSeparator + "index.html");
  RunFolders folders;
  if (!Prepare(settings, result, folders)) return result;

  const std::size_t total = result.names.size();
  observer.Started(static_cast<int>(total));
  const bool resize = settings.resizePhotos == 1;
  const RenditionSettings renditionSettings{settings.mediumWidth, settings.smallWidth,
                                            settings.qualityStep};

  // An abort stops the handing out of photos as a cancel does.
  const InHandStop inHand(stops);
  std::stop_source stopStarting;
  const std::stop_callback onCancel(stops.cancel, [&] { stopStarting.request_stop(); });
  const std::stop_callback onAbort(stops.abort, [&] { stopStarting.request_stop(); });

  // Each outcome goes to its photo's own slot, so the report does not depend on which worker
  // finished first. Progress calls are made one at a time and in rising order.
  std::vector<RenditionOutcome> outcomes(total);
  std::mutex progressMutex;
  std::size_t done = 0;
  const std::size_t started = ForEachPhoto(
      total, resize ? request.jobs : 1, stopStarting.get_token(), [&](std::size_t index) {
        const std::string& name = result.names[index];
        if (resize)
          outcomes[index] = CopiesOf(folders, name, renditionSettings, rotations, inHand.token());
        std::lock_guard lock(progressMutex);
        observer.Progress(static_cast<int>(++done), static_cast<int>(total), name);
      });

  // The copies' names reach the disk together, once, rather than with every copy.
  if (resize) {
    SyncDirectory(folders.medium);
    SyncDirectory(folders.small);
  }
  Collect(outcomes, result);

  // A run stopped before every photo was seen to writes no page: the old page stays whole.
  if (started < total || inHand.token().stop_requested()) {
    result.end = RunEnd::kCancelled;
    result.error = Error{"", "", std::string(kCancelledText), ErrorKind::kCancelled};
  } else {
    WriteGalleryPage(settings, request.addViewer, folders.photos, result);
  }
  result.report = BuildReport(result, !result.pageWritten());
  return result;
}

}  // namespace lumetry
