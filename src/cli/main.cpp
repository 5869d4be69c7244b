// lumetry-cli: makes a web gallery of a folder of photos from a terminal.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "base/text.h"
#include "gallery/run.h"

namespace {

using lumetry::RunEnd;

// Shows "count/total name" on one terminal line while photos finish.
class TerminalProgress : public lumetry::RunObserver {
 public:
  explicit TerminalProgress(bool enabled) : enabled_(enabled) {}
  void Progress(int done, int total, std::string_view name) override {
    if (!enabled_) return;
    // A file name is the folder owner's text: control bytes in it must not drive the terminal.
    std::string shown(name);
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::fprintf(stderr, "\r\033[K%d/%d %s", done, total, shown.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Finish() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

void Fail(const std::string& message) {
  std::fprintf(stderr, "lumetry-cli: %s\n", message.c_str());
}

std::string InsideDirectory(const std::string& directory, const std::string& file) {
  if (!file.empty() && file.front() == lumetry::kSeparator) return file;
  return directory + lumetry::kSeparator + file;
}

}  // namespace

int main(int argc, char** argv) {
  lumetry::RunRequest request;
  request.settings = lumetry::GallerySettings::StartValues();
  lumetry::GallerySettings& settings = request.settings;
  std::vector<std::string> rotateLeft, rotateRight;
  bool pageOnly = false;
  bool quiet = false;

  CLI::App app{"Makes a web gallery of the photos in DIRECTORY: reduced copies in medium/ and "
               "small/, and the page index.html.",
               "lumetry-cli"};
  app.set_version_flag("--version", "lumetry-cli " LUMETRY_VERSION);
  app.add_option("DIRECTORY", settings.sourceDirectory, "Folder that holds the photos")
      ->required();
  app.add_option("-f,--filter", settings.fileFilter, "Which files are photos (wildcards * and ?)")
      ->capture_default_str();
  app.add_option("-t,--template", settings.templateName, "Page template")
      ->capture_default_str()
      ->check(CLI::IsMember({"LightBox2", "LightBox2Simple", "LightBox2Slideshow",
                             "LightBox2SlideshowSimple", "Simple"}));
  app.add_option("--title", settings.title, "Gallery title (markup allowed)");
  app.add_option("--description", settings.description, "Gallery description (markup allowed)");
  app.add_option("-c,--columns", settings.columns, "Photos per row")
      ->capture_default_str()
      ->check(CLI::Range(1, 99));
  app.add_option("--small-width", settings.smallWidth, "Longer side of the thumbnails, pixels")
      ->capture_default_str()
      ->check(CLI::Range(50, 250));
  app.add_option("--medium-width", settings.mediumWidth, "Longer side of the medium copies, pixels")
      ->capture_default_str()
      ->check(CLI::Range(200, 2000));
  app.add_option("-q,--quality-step", settings.qualityStep, "JPEG quality is 90 + this (0-15)")
      ->capture_default_str()
      ->check(CLI::Range(0, 15));
  app.add_option("--rotate-left", rotateLeft,
                 "Photo to turn a quarter turn left (repeatable; relative to DIRECTORY)");
  app.add_option("--rotate-right", rotateRight,
                 "Photo to turn a quarter turn right (repeatable; relative to DIRECTORY)");
  app.add_flag("--page-only", pageOnly, "Only rewrite the page; make no copies");
  app.add_option("-j,--jobs", request.jobs, "Photos worked on at once (default: one per core)")
      ->check(CLI::Range(1, 256));
  app.add_flag("--quiet", quiet, "No progress line");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "lumetry-cli " LUMETRY_VERSION "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    Fail(std::string(error.what()) + " (see --help)");
    return 2;
  }

  if (pageOnly) settings.resizePhotos = 0;
  const std::string directory = lumetry::CollapseSeparatorRuns(settings.sourceDirectory);
  for (const auto& file : rotateLeft) request.rotations.left.push_back(InsideDirectory(directory, file));
  for (const auto& file : rotateRight) request.rotations.right.push_back(InsideDirectory(directory, file));

  // Ctrl+C works like the Cancel button: photos in hand finish, no page is written. The signal
  // is taken by a thread of its own, so stopping needs nothing unsafe inside a signal handler.
  std::stop_source stopSource;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // only wakes the watcher when the run is over
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::jthread signalWatcher([&](std::stop_token done) {
    while (!done.stop_requested()) {
      timespec wait{0, 100'000'000};
      const int signal = sigtimedwait(&signals, nullptr, &wait);
      if (signal != SIGINT && signal != SIGTERM) continue;
      if (!stopSource.stop_requested()) {
        stopSource.request_stop();
        continue;
      }
      // A second Ctrl+C means now: end the way the signal ends any program. A copy in hand is
      // left as a temporary file, which the next run removes.
      std::signal(signal, SIG_DFL);
      sigset_t just;
      sigemptyset(&just);
      sigaddset(&just, signal);
      pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
      raise(signal);
    }
  });

  TerminalProgress progress(!quiet && isatty(STDERR_FILENO));
  const lumetry::RunResult result = lumetry::ProcessGallery(request, progress, stopSource.get_token());
  progress.Finish();
  signalWatcher.request_stop();
  // Without the wake-up, joining the watcher waits out its poll: up to 0.1 s on every run.
  pthread_kill(signalWatcher.native_handle(), SIGUSR1);

  switch (result.end) {
    case RunEnd::kNothingMatched:
      Fail(result.pagePath.substr(0, result.pagePath.rfind('/')) + ": no file matches \"" +
           settings.fileFilter + "\"");
      return 1;
    case RunEnd::kBlankFilter:
    case RunEnd::kBlankDirectory:
      Fail(result.error->Message());
      return 2;
    case RunEnd::kScanFailed:
      Fail(result.error->Message());
      return 1;
    default:
      break;
  }

  std::cout << lumetry::CrLfToLf(result.report);
  for (const lumetry::Error& failure : result.failures) Fail(failure.Message());
  if (!result.pageWritten()) {
    Fail(result.end == RunEnd::kCancelled ? "cancelled: no page written"
                                          : result.error->Message());
    return 1;
  }
  std::cout << result.pagePath << "\n";
  return 0;
}
