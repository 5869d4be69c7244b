#include "gallery/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "gallery/scan.h"
#include "page/page_writer.h"

namespace lumetry {
namespace {

constexpr std::string_view kCrLf = "\r\n";

int WorkerCount(int requested, std::size_t photos) {
  int jobs = requested > 0 ? requested : static_cast<int>(std::thread::hardware_concurrency());
  jobs = std::max(jobs, 1);
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), photos));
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
    report += "Photos with problems:";
    report += kCrLf;
    for (const Error& failure : result.failures) {
      report += "   ";
      report += failure.Message();
      report += kCrLf;
    }
    report += kCrLf;
  }
  if (result.error && result.end == RunEnd::kPageFailed) {
    report += result.error->Message();
    report += kCrLf;
  }
  return report;
}

// The failure of one photo as the report shows it: the photo's name, then what went wrong.
Error PhotoFailure(const std::string& name, const Error& cause) {
  Error failure = cause;
  failure.path = name;
  return failure;
}

void MakeOutputDirectory(const std::string& path) {
  // A failure here (it exists, or the folder is read-only) shows up as each copy's own error.
  mkdir(path.c_str(), 0777);
}

}  // namespace

int ProgressPosition(int done, int total) {
  if (total <= 0) return 0;
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

std::string ShortenCaption(std::string_view text) {
  constexpr std::size_t kKeep = 37;
  if (text.size() <= kKeep) return std::string(text);
  std::string_view tail = text.substr(text.size() - kKeep);
  // Drop UTF-8 continuation bytes so the caption starts on a whole character.
  while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) {
    tail.remove_prefix(1);
  }
  return "..." + std::string(tail);
}

RunResult ProcessGallery(const RunRequest& request, RunObserver& observer, std::stop_token stop) {
  // The run works on its own copy of the settings and rotation lists, taken now: a value the
  // user changes after Cancel can no longer reach a photo in hand.
  const GallerySettings settings = request.settings;
  const RotationLists rotations = request.rotations;

  RunResult result;
  const std::string pagePathAsTyped = settings.sourceDirectory + kSeparator + "index.html";
  result.pagePath = CollapseSeparatorRuns(pagePathAsTyped);
  result.viewCaption = ShortenCaption(result.pagePath);
  result.editCaption =
      ShortenCaption(CollapseSeparatorRuns(request.editorName + " " + pagePathAsTyped));

  if (TrimWhitespace(settings.sourceDirectory).empty()) {
    result.end = RunEnd::kBlankDirectory;
    result.error = Error{"", "", std::string(kBlankDirectoryMessage), ErrorKind::kBlankDirectory};
    return result;
  }
  const std::string directory = CollapseSeparatorRuns(settings.sourceDirectory);

  auto scanned = ScanSourceDirectory(directory, settings.fileFilter);
  if (!scanned) {
    result.end = scanned.error().kind == ErrorKind::kBlankFilter ? RunEnd::kBlankFilter
                                                                  : RunEnd::kScanFailed;
    result.error = scanned.error();
    return result;
  }
  result.names = std::move(scanned).value();
  result.available = static_cast<int>(result.names.size());
  if (result.names.empty()) {
    result.end = RunEnd::kNothingMatched;
    return result;
  }

  const std::string mediumDirectory = directory + kSeparator + "medium";
  const std::string smallDirectory = directory + kSeparator + "small";
  MakeOutputDirectory(mediumDirectory);
  MakeOutputDirectory(smallDirectory);
  RemoveStaleTemporaries(mediumDirectory);
  RemoveStaleTemporaries(smallDirectory);
  RemoveStaleTemporaries(directory);

  const auto total = result.names.size();
  observer.Started(static_cast<int>(total));
  const bool resize = settings.resizePhotos == 1;
  const RenditionSettings renditionSettings{settings.mediumWidth, settings.smallWidth,
                                            settings.qualityStep};

  // Workers take the next photo in list order and keep its outcome in that photo's own slot;
  // the report is built from the slots afterwards, so it does not depend on who finished first.
  std::vector<RenditionOutcome> outcomes(total);
  std::atomic<std::size_t> nextPhoto{0};
  std::mutex progressMutex;  // keeps progress calls one at a time and in rising order
  std::size_t done = 0;

  auto work = [&] {
    while (!stop.stop_requested()) {
      const std::size_t index = nextPhoto.fetch_add(1);
      if (index >= total) return;
      if (resize) {
        // Cancel only keeps further photos from starting: the photo in hand is finished.
        // Running out of memory on one huge photo costs that photo its copies, not the run: an
        // exception leaving a worker thread would end the whole program.
        const std::string& name = result.names[index];
        auto failed = [&](std::string cause, ErrorKind kind) {
          outcomes[index] = {
              true, {Error{directory + kSeparator + name, "cannot make the copies", cause, kind}}};
        };
        try {
          outcomes[index] = MakeRenditions(directory, name, renditionSettings, rotations);
        } catch (const std::bad_alloc&) {
          failed("not enough memory for this photo", ErrorKind::kTooLarge);
        } catch (const std::exception& error) {
          failed(error.what(), ErrorKind::kOther);
        }
      }
      std::lock_guard lock(progressMutex);
      observer.Progress(static_cast<int>(++done), static_cast<int>(total), result.names[index]);
    }
  };
  {
    std::vector<std::jthread> workers;
    const int jobs = resize ? WorkerCount(request.jobs, total) : 1;
    for (int i = 1; i < jobs; ++i) {
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones running share the photos
      }
    }
    work();
  }

  // The copies' names reach the disk together, once, rather than with every copy.
  if (resize) {
    SyncDirectory(mediumDirectory);
    SyncDirectory(smallDirectory);
  }

  const std::size_t started = std::min(nextPhoto.load(), total);
  for (std::size_t i = 0; i < total; ++i) {
    if (outcomes[i].processed) ++result.processed;
    for (const Error& problem : outcomes[i].problems) {
      result.failures.push_back(PhotoFailure(result.names[i], problem));
    }
  }

  // A run stopped before every photo started writes no page: the old page stays whole.
  const bool stoppedEarly = started < total;
  if (stoppedEarly) {
    result.end = RunEnd::kCancelled;
    result.error = Error{"", "", "the run was cancelled", ErrorKind::kCancelled};
  } else {
    page::PageText text{settings.title, settings.description, settings.columns,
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
  result.report = BuildReport(result, !result.pageWritten());
  return result;
}

}  // namespace lumetry
