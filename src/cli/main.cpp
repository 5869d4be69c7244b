// lumetry-cli: makes a web gallery of a folder of photos from a terminal.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// clang-format off
#include "base/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>
// clang-format on

#include <condition_variable>
#include <mutex>

#include "base/system_calls.h"
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/allocator.h"
#include "base/files.h"
#include "base/text.h"
#include "gallery/copy_record.h"
#include "gallery/run.h"
#include "gallery/settings_file.h"

namespace {

using lumetry::RunEnd;
using lumetry::RunResult;

// What the terminal that stderr shows on can do.
struct Terminal {
  bool shown = false;    // stderr is a terminal, so a progress line is seen
  bool escapes = false;  // it obeys "\033[K", which clears the rest of the line
};

// The system's part of the program: the command line's words, the terminal, the user's locale,
// and how Ctrl+C reaches the program (Interrupts). Everything above it is the same everywhere.
#ifdef _WIN32

// The words of the command line in UTF-8, like every path inside the program: main's argv is in
// the ANSI code page, which has no place for most names ("café 日本 🌅").
std::vector<std::string> CommandLineWords(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return {argv, argv + argc};
  std::vector<std::string> utf8;
  for (int i = 0; i < count; ++i) utf8.push_back(lumetry::sys::Utf8FromWide(words[i]));
  LocalFree(words);
  return utf8;
}

// What the console was before the program changed it, to give it back to the shell as it was.
UINT savedOutputCodePage = 0;
HANDLE savedModeConsole = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

void RestoreConsole() {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
  if (savedModeConsole != INVALID_HANDLE_VALUE) SetConsoleMode(savedModeConsole, savedMode);
}

bool IsConsole(HANDLE handle, DWORD* mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, mode);
}

// stdout carries the same bytes as on every system (LF line ends, not CR LF); a console shows
// them as UTF-8, and the progress line's escape where the console obeys it.
Terminal PrepareTerminal() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD outMode = 0, errMode = 0;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const bool outConsole = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE), &outMode);
  const bool errConsole = IsConsole(err, &errMode);
  if (outConsole || errConsole) {
    const UINT codePage = GetConsoleOutputCP();
    if (codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) savedOutputCodePage = codePage;
  }
  // A console is written a whole report at a time rather than a byte at a time, which would
  // split the characters of a name (WriteErr lets it out before anything goes to stderr).
  if (outConsole) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  Terminal terminal;
  terminal.shown = _isatty(_fileno(stderr)) != 0;
  if (errConsole) {
    terminal.escapes = (errMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (!terminal.escapes && SetConsoleMode(err, errMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      terminal.escapes = true;
      savedModeConsole = err;
      savedMode = errMode;
    }
  }
  std::atexit(RestoreConsole);
  return terminal;
}

// Writes `text` to stderr in one piece, after what stdout holds: a console takes a character or
// an escape sequence split over two writes as two broken ones, and the C library's stderr
// writes byte by byte.
void WriteErr(std::string_view text) {
  std::cout.flush();
  std::fflush(stdout);
  _write(_fileno(stderr), text.data(), static_cast<unsigned>(text.size()));
}

// The user's locale for messages, where no variable names one: the user's Windows settings.
std::string SystemLocale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return "";
  return lumetry::sys::Utf8FromWide(name);  // "fr-CH"
}

// How Windows ends a console program on Ctrl+C, so that a shell or a script sees the same.
constexpr UINT kInterruptedStatus = STATUS_CONTROL_C_EXIT;

// Windows calls the handler on a thread of its own, which hands each Ctrl+C to the watcher.
struct ConsoleEvents {
  std::mutex mutex;
  std::condition_variable changed;
  int pending = 0;
  bool woken = false;
};

ConsoleEvents& Events() {
  static ConsoleEvents events;
  return events;
}

void Post(int count) {
  ConsoleEvents& events = Events();
  {
    std::lock_guard lock(events.mutex);
    events.pending += count;
  }
  events.changed.notify_all();
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      Post(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The console window is closing, and Windows ends the program as soon as this returns
      // (or a few seconds later): the run is aborted at once, and this waits while it cleans
      // up and ends the program.
      Post(2);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

// Ctrl+C, Ctrl+Break and the console window closing, for the watcher to take one at a time.
class Interrupts {
 public:
  Interrupts() {
    // A program started in a new process group ignores Ctrl+C until it asks for it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  }
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // The next interrupt within `wait` (1), or 0 when none came or Wake was called.
  int Next(std::chrono::milliseconds wait) {
    ConsoleEvents& events = Events();
    std::unique_lock lock(events.mutex);
    events.changed.wait_for(lock, wait, [&] { return events.pending > 0 || events.woken; });
    if (events.pending == 0) return 0;
    --events.pending;
    return 1;
  }

  // Makes the watcher's Next return at once, for good.
  void Wake(std::jthread&) {
    ConsoleEvents& events = Events();
    {
      std::lock_guard lock(events.mutex);
      events.woken = true;
    }
    events.changed.notify_all();
  }
};

// Ends the program as Ctrl+C ends a console program. TerminateProcess, since when the run could
// not clean up in time a photo is still in hand on another thread, and nothing may wait for it.
[[noreturn]] void EndBy(int) {
  RestoreConsole();
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  ExitProcess(kInterruptedStatus);  // not reached
}

#else

std::vector<std::string> CommandLineWords(int argc, char** argv) { return {argv, argv + argc}; }

Terminal PrepareTerminal() { return {isatty(STDERR_FILENO) != 0, true}; }

// Writes `text` to stderr, which is unbuffered: in one write.
void WriteErr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string SystemLocale() { return ""; }

// Ctrl+C (SIGINT) and SIGTERM, taken on the watcher's thread, so that stopping needs nothing
// unsafe inside a signal handler.
class Interrupts {
 public:
  Interrupts() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGUSR1);  // only wakes the watcher when the run is over
    // Blocked before any other thread starts, so that every thread inherits the mask and only
    // the watcher ever takes these signals.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // The signal that came within `wait`, or 0 when none came or Wake was called.
  int Next(std::chrono::milliseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec time{static_cast<time_t>(seconds.count()),
                        static_cast<long>((wait - seconds).count() * 1'000'000)};
    const int signal = sigtimedwait(&signals_, nullptr, &time);
    return signal == SIGINT || signal == SIGTERM ? signal : 0;
  }

  // Makes the watcher's Next return at once.
  void Wake(std::jthread& watcher) { pthread_kill(watcher.native_handle(), SIGUSR1); }

 private:
  sigset_t signals_;
};

// Ends the program the way `signal` ends any program, so that a shell sees it was interrupted.
[[noreturn]] void EndBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal's default action ends the program
}

#endif

// Shows "count/total name" on one terminal line while photos finish.
class TerminalProgress : public lumetry::RunObserver {
 public:
  TerminalProgress(bool enabled, bool escapes) : enabled_(enabled), escapes_(escapes) {}
  // Said even with --quiet: a run that seems to hang must say what it waits for.
  void Waiting() override { WriteErr("lumetry-cli: " + std::string(lumetry::kWaitingText) + "\n"); }
  // A run about to remake the copies of every photo says so before it starts, since that is
  // seldom meant when it comes from a setting that changed.
  void Planned(const lumetry::CopyPlan& plan, const std::vector<std::string>& names) override {
    const int remade = plan.remadePhotos();
    if (remade == 0 || remade != static_cast<int>(names.size())) return;
    std::string why;
    for (const std::string& reason : plan.photos.front().reasons) {
      why += (why.empty() ? "" : ", ") + reason;
    }
    WriteErr("lumetry-cli: remaking the copies of all " + std::to_string(remade) +
             " photos: " + lumetry::VisibleText(why) + "\n");
  }
  void Progress(int done, int total, std::string_view name) override {
    if (!enabled_) return;
    // A file name is the folder owner's text: control bytes in it must not drive the terminal.
    const std::string line =
        std::to_string(done) + "/" + std::to_string(total) + " " + lumetry::VisibleText(name);
    if (escapes_) {
      WriteErr("\r\033[K" + line);
    } else {
      // Blanks over what the longer line before left.
      const int width = Columns(line);
      WriteErr("\r" + line + std::string(std::max(0, width_ - width), ' '));
      width_ = width;
    }
    shown_ = true;
  }
  void Finish() {
    if (!shown_) return;
    WriteErr(escapes_ ? "\r\033[K" : "\r" + std::string(width_, ' ') + "\r");
  }

 private:
  // The columns `text` takes on a terminal, never fewer: a character from U+1000 up is counted
  // as two, since the wide ones (CJK, most emoji) are there.
  static int Columns(std::string_view text) {
    int columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if ((byte & 0xC0) == 0x80) continue;  // inside a character
      columns += byte >= 0xE1 ? 2 : 1;      // a lead byte from E1 starts U+1000 or above
    }
    return columns;
  }

  bool enabled_;
  bool escapes_;
  bool shown_ = false;
  int width_ = 0;
};

// Takes Ctrl+C (and SIGTERM, or Ctrl+Break) on a thread of its own. The first cancels like the
// Cancel button: photos in hand finish, no page is written. The second aborts: the photos in
// hand stop too, and once the run has cleaned up the program ends as an interrupted program
// does. A run that cannot clean up within kAbortGrace is left as it is; the next run removes
// what it left.
class InterruptWatcher {
 public:
  static constexpr auto kAbortGrace = std::chrono::seconds(2);

  InterruptWatcher() : thread_([this](std::stop_token over) { Watch(over); }) {}
  // Wakes the watcher and joins it; if the run was aborted, ends the program.
  ~InterruptWatcher() {
    thread_.request_stop();
    // Without the wake-up, joining waits out the watcher's poll: up to 0.1 s on every run.
    interrupts_.Wake(thread_);
    thread_.join();
    if (const int interrupt = abortedBy_.load()) EndBy(interrupt);
  }
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  lumetry::RunStops stops() const { return {cancel_.get_token(), abort_.get_token()}; }

 private:
  void Watch(std::stop_token over) {
    std::optional<std::chrono::steady_clock::time_point> abortedAt;
    while (!over.stop_requested()) {
      if (abortedAt && std::chrono::steady_clock::now() - *abortedAt > kAbortGrace) {
        EndBy(abortedBy_.load());
      }
      const int interrupt = interrupts_.Next(std::chrono::milliseconds(100));
      if (interrupt == 0) continue;
      if (!cancel_.stop_requested()) {
        cancel_.request_stop();
      } else if (!abortedAt) {
        abortedBy_ = interrupt;
        abort_.request_stop();
        abortedAt = std::chrono::steady_clock::now();
      }
    }
  }

  // Set up before the thread starts: every thread the run starts inherits what it set.
  Interrupts interrupts_;
  std::stop_source cancel_;
  std::stop_source abort_;
  std::atomic<int> abortedBy_{0};
  std::jthread thread_;
};

// What the command line asked for.
struct Options {
  lumetry::RunRequest request;
  std::vector<std::string> rotateLeft;
  std::vector<std::string> rotateRight;
  bool pageOnly = false;
  bool noViewer = false;
  bool quiet = false;
  bool verbose = false;
  bool noSettings = false;
  // The options given that set a gallery setting, as --help names them: these override what
  // the gallery's settings file says.
  std::vector<std::string> given;
};

// The options that set a gallery setting, each with the field it sets.
struct SettingOption {
  const char* name;
  void (*take)(const lumetry::GallerySettings& from, lumetry::GallerySettings& to);
};

using lumetry::GallerySettings;
const SettingOption kSettingOptions[] = {
    {"--filter", [](const GallerySettings& f, GallerySettings& t) { t.fileFilter = f.fileFilter; }},
    {"--template",
     [](const GallerySettings& f, GallerySettings& t) {
       t.templateName = f.templateName;
       t.templateIndex = f.templateIndex;
     }},
    {"--title", [](const GallerySettings& f, GallerySettings& t) { t.title = f.title; }},
    {"--description",
     [](const GallerySettings& f, GallerySettings& t) { t.description = f.description; }},
    {"--columns", [](const GallerySettings& f, GallerySettings& t) { t.columns = f.columns; }},
    {"--small-width",
     [](const GallerySettings& f, GallerySettings& t) { t.smallWidth = f.smallWidth; }},
    {"--medium-width",
     [](const GallerySettings& f, GallerySettings& t) { t.mediumWidth = f.mediumWidth; }},
    {"--quality-step",
     [](const GallerySettings& f, GallerySettings& t) { t.qualityStep = f.qualityStep; }},
    {"--keep-profile",
     [](const GallerySettings& f, GallerySettings& t) { t.keepProfile = f.keepProfile; }},
    {"--rows-per-page",
     [](const GallerySettings& f, GallerySettings& t) {
       t.rowsPerPageEnabled = f.rowsPerPageEnabled;
       if (f.rowsPerPageEnabled) t.rowsPerPage = f.rowsPerPage;
     }},
    {"--recursive",
     [](const GallerySettings& f, GallerySettings& t) { t.recursive = f.recursive; }},
    {"--follow-links",
     [](const GallerySettings& f, GallerySettings& t) { t.followLinks = f.followLinks; }},
    {"--sort", [](const GallerySettings& f, GallerySettings& t) { t.order = f.order; }},
    {"--show-exif",
     [](const GallerySettings& f, GallerySettings& t) { t.showExposure = f.showExposure; }},
    {"--densities",
     [](const GallerySettings& f, GallerySettings& t) { t.densities = f.densities; }},
    {"--formats", [](const GallerySettings& f, GallerySettings& t) { t.formats = f.formats; }},
};

// One line on stderr. Messages carry file and folder names, whose control bytes are shown, not
// sent to the terminal.
void Fail(const std::string& message) {
  WriteErr("lumetry-cli: " + lumetry::VisibleText(message) + "\n");
}

// Declares every option once, with its range, so that bad input is refused before any work.
void DeclareOptions(CLI::App& app, Options& options) {
  lumetry::GallerySettings& settings = options.request.settings;
  app.set_version_flag("--version", "lumetry-cli " LUMETRY_VERSION);
  app.add_option("DIRECTORY", settings.sourceDirectory, "Folder that holds the photos")->required();
  app.add_option("-f,--filter", settings.fileFilter, "Which files are photos (wildcards * and ?)")
      ->capture_default_str();
  std::vector<std::string> templateNames;
  for (const auto& info : lumetry::kTemplates) templateNames.emplace_back(info.name);
  app.add_option("-t,--template", settings.templateName, "Page template")
      ->capture_default_str()
      ->check(CLI::IsMember(templateNames));
  app.add_option("--title", settings.title, "Gallery title (markup allowed)");
  app.add_option("--description", settings.description, "Gallery description (markup allowed)");
  auto limited = [](const lumetry::NumberLimits& limits) {
    return CLI::Range(limits.minimum, limits.maximum);
  };
  app.add_option("-c,--columns", settings.columns, "Photos per row")
      ->capture_default_str()
      ->check(limited(lumetry::kColumnsLimits));
  app.add_option("--small-width", settings.smallWidth, "Longer side of the thumbnails, pixels")
      ->capture_default_str()
      ->check(limited(lumetry::kSmallWidthLimits));
  app.add_option("--medium-width", settings.mediumWidth, "Longer side of the medium copies, pixels")
      ->capture_default_str()
      ->check(limited(lumetry::kMediumWidthLimits));
  app.add_option("-q,--quality-step", settings.qualityStep, "JPEG quality is 90 + this (0-15)")
      ->capture_default_str()
      ->check(limited(lumetry::kQualityStepLimits));
  app.add_option_function<int>(
         "--rows-per-page",
         [&settings](int rows) {
           settings.rowsPerPageEnabled = rows > 0;
           if (rows > 0) settings.rowsPerPage = rows;
         },
         "Split each page into pages of this many rows of photos (index.html, index-2.html, "
         "...); 0 keeps every photo on one page, but for a Responsive page of over 500 "
         "photos, which splits itself")
      ->type_name("N")
      ->check(CLI::Range(0, lumetry::kRowsPerPageLimits.maximum));
  app.add_option("--rotate-left", options.rotateLeft,
                 "Photo to turn a quarter turn left (repeatable; relative to DIRECTORY)");
  app.add_option("--rotate-right", options.rotateRight,
                 "Photo to turn a quarter turn right (repeatable; relative to DIRECTORY)");
  lumetry::UpdateOptions& update = options.request.update;
  auto* remake = app.add_flag("--update", update.remakeChanged,
                              "Also remake the copies this gallery made whose photo, size, quality "
                              "or turn has changed, each in one step");
  app.add_flag("--adopt", update.adopt,
               "With --update: take copies this gallery did not make into its record when their "
               "size fits the settings")
      ->needs(remake);
  app.add_flag("--prune", update.prune,
               "Remove the copies this gallery made whose photo is gone, and nothing else");
  auto* dryRun = app.add_flag("--dry-run", update.dryRun,
                              "Print what would be done with the copies, and write nothing");
  app.add_option("-o,--output", options.request.site,
                 "Build the gallery in SITE, with the folder tree's layout, and write nothing "
                 "into the photos' folders")
      ->type_name("SITE");
  app.add_flag("-r,--recursive", settings.recursive,
               "Every folder under DIRECTORY with matching photos, at any depth, is an album with "
               "its own page, linked from the page of the folder it is in");
  app.add_flag("--follow-links", settings.followLinks,
               "With --recursive: walk links to folders as the folders themselves");
  app.add_option_function<std::string>(
         "--sort",
         [&settings](const std::string& name) {
           for (std::size_t i = 0; i < std::size(lumetry::kPhotoOrderNames); ++i) {
             if (lumetry::kPhotoOrderNames[i] == name) {
               settings.order = static_cast<lumetry::PhotoOrder>(i);
             }
           }
         },
         "The photos' order on the page: name (byte order of their names), date (when they "
         "were taken, the oldest first; else the file's time) or date-desc (the newest first)")
      ->type_name("ORDER")
      ->check(CLI::IsMember({"name", "date", "date-desc"}));
  app.add_flag("--show-exif", settings.showExposure,
               "Responsive: the viewer shows the camera, lens, exposure and date under each "
               "photo");
  app.add_option_function<std::vector<int>>(
         "--densities",
         [&settings](const std::vector<int>& densities) {
           settings.densities = lumetry::SettledDensities(densities);
         },
         "Responsive: offer each copy at these densities, 1 always among them (1,2 makes copies "
         "twice the width settings for sharp pictures on phones and high-density screens)")
      ->type_name("LIST")
      ->delimiter(',')
      ->check(CLI::Range(1, lumetry::kMaxDensity));
  app.add_option_function<std::vector<std::string>>(
         "--formats",
         [&settings](const std::vector<std::string>& names) {
           std::vector<lumetry::CopyFormat> formats;
           for (const std::string& name : names) {
             if (const auto format = lumetry::FormatNamed(name)) formats.push_back(*format);
           }
           settings.formats = lumetry::SettledFormats(formats);
         },
         "Responsive: also offer each copy in these formats, to the browsers that take them "
         "(jpeg, webp, avif; JPEG is always made)")
      ->type_name("LIST")
      ->delimiter(',')
      ->check(CLI::IsMember({"jpeg", "webp", "avif"}));
  app.add_flag("--page-only", options.pageOnly, "Only rewrite the page; make no copies")
      ->excludes(dryRun);
  app.add_flag("--no-viewer", options.noViewer,
               "Put no viewer files (script, stylesheet, pictures) beside the page");
  app.add_option("-j,--jobs", options.request.jobs,
                 "Photos worked on at once (default: one per core it may use)")
      ->check(CLI::Range(1, 256));
  app.add_flag_callback(
      "--no-wait", [&options] { options.request.waitForOtherRuns = false; },
      "When another run is working on the gallery, end at once (exit status 1) instead of "
      "waiting for it");
  app.add_flag("--keep-profile", settings.keepProfile,
               "Copies keep the photo's colour profile instead of being converted to sRGB");
  app.add_flag("--no-settings", options.noSettings,
               "Neither read nor write the gallery's settings file (lumetry.toml): the run "
               "takes its settings from the command line alone");
  app.add_flag("--quiet", options.quiet, "No progress line");
  app.add_flag("--verbose", options.verbose,
               "Name each photo converted to sRGB, and the profile it was converted from, and "
               "where each photo's title and caption came from");
}

// Parses the command line into `options`. Returns the exit status when the program is done
// already (help, version, a usage error).
std::optional<int> ParseOptions(const std::vector<std::string>& words, Options& options) {
  options.request.settings = lumetry::GallerySettings::StartValues();
  CLI::App app{
      "Makes a web gallery of the photos in DIRECTORY: reduced copies in medium/ and "
      "small/, and the page index.html.",
      "lumetry-cli"};
  // "/x" is a path, never an option, as on every other system.
  app.allow_windows_style_options(false);
  DeclareOptions(app, options);
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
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
  for (const SettingOption& option : kSettingOptions) {
    if (app.count(option.name) > 0) options.given.emplace_back(option.name);
  }
  for (const char* name : {"--rotate-left", "--rotate-right"}) {
    if (app.count(name) > 0) options.given.emplace_back(name);
  }
  // The template's place in the list, as the desktop program keeps it beside the name.
  lumetry::GallerySettings& settings = options.request.settings;
  for (std::size_t i = 0; i < std::size(lumetry::kTemplates); ++i) {
    if (lumetry::kTemplates[i].name == settings.templateName) {
      settings.templateIndex = static_cast<int>(i);
    }
  }
  return std::nullopt;
}

std::string InsideDirectory(const std::string& directory, const std::string& file) {
  if (lumetry::IsAbsolutePath(file)) return file;
  return directory + lumetry::kSeparator + file;
}

// 0 when the page was written; 2 when the request itself was unusable; 1 for every other end.
int ExitStatusFor(const RunResult& result) {
  switch (result.end) {
    case RunEnd::kPageWritten:
    case RunEnd::kPlanned:
      return 0;
    case RunEnd::kBlankFilter:
    case RunEnd::kBlankDirectory:
      return 2;
    default:
      return 1;
  }
}

// Prints what the run did: the report and the page's path on stdout, problems on stderr.
void PrintOutcome(const RunResult& result, const std::string& directory, const std::string& filter,
                  const std::string& settingsLine, bool verbose) {
  switch (result.end) {
    case RunEnd::kNothingMatched: {
      std::string folder = directory;
      while (folder.size() > 1 && lumetry::IsSeparator(folder.back())) {
        const std::string_view shorter = std::string_view(folder).substr(0, folder.size() - 1);
        // The separator of a root stays: "C:/" is not "C:".
        if (lumetry::IsAbsolutePath(folder) && !lumetry::IsAbsolutePath(shorter)) break;
        folder.pop_back();
      }
      Fail(folder + ": no file matches \"" + filter + "\"");
      return;
    }
    case RunEnd::kBlankFilter:
    case RunEnd::kBlankDirectory:
    case RunEnd::kScanFailed:
    case RunEnd::kBusy:
      Fail(result.error->Message());
      return;
    default:
      break;
  }
  std::cout << lumetry::CrLfToLf(result.report);
  std::cout << settingsLine;
  if (result.settingsProblem) Fail(result.settingsProblem->Message());
  if (verbose) {
    for (std::size_t i = 0; i < result.captioned.size(); ++i) {
      WriteErr("lumetry-cli: " + lumetry::VisibleText(result.captioned[i]) + ": " +
               lumetry::VisibleText(result.captionSources[i]) + "\n");
    }
    for (std::size_t i = 0; i < result.convertedToSrgb.size(); ++i) {
      WriteErr("lumetry-cli: " + lumetry::VisibleText(result.convertedToSrgb[i]) +
               ": converted to sRGB from " + lumetry::VisibleText(result.convertedFrom[i]) + "\n");
    }
  }
  for (const lumetry::Error& failure : result.failures) Fail(failure.Message());
  for (const lumetry::Error& problem : result.viewerProblems) Fail(problem.Message());
  for (const lumetry::Error& problem : result.recordProblems) Fail(problem.Message());
  for (const lumetry::Error& problem : result.pageProblems) Fail(problem.Message());
  for (const lumetry::Error& problem : result.folderProblems) Fail(problem.Message());
  if (result.end == RunEnd::kPlanned) return;
  if (result.pageWritten()) {
    std::cout << lumetry::VisibleText(result.pagePath) << "\n";
  } else if (result.end == RunEnd::kCancelled) {
    Fail(std::string(lumetry::kCancelledText) + ": no page written");
  } else {
    Fail(result.error->Message());
  }
}

}  // namespace

// The user's locale for messages, as the C library would choose it, or where no variable names
// one, as the system's settings do.
std::string PageLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return SystemLocale();
}

// The settings a run uses: the gallery's settings file (or, for a gallery that has none yet,
// where a new one starts, with the widths its copies were made with), with the options given on
// the command line over it, and what the run is asked beside them. Fails when the file cannot be
// read.
lumetry::Status SettleSettings(Options& options, const std::string& directory,
                               std::string& settingsLine, bool& settingsAnnouncesSave) {
  lumetry::RunRequest& request = options.request;
  const lumetry::GallerySettings fromCommandLine = request.settings;
  std::optional<lumetry::SavedSettings> saved;
  if (!options.noSettings) {
    auto read = lumetry::ReadSettingsFile(directory);
    if (!read) {
      lumetry::Error problem = read.error();
      problem.cause += " (fix it, or leave it out with --no-settings)";
      return problem;
    }
    saved = std::move(*read);
  }
  auto given = [&](std::string_view name) {
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
  };
  std::string from = "the command line";
  if (saved) {
    request.settings = saved->settings;
    request.rotations = saved->rotations;
    from = std::string(lumetry::kSettingsFileName);
  } else if (!options.noSettings && !given("--medium-width") && !given("--small-width")) {
    // A gallery made before it kept its settings: its copies' widths stand for them.
    const lumetry::LoadedRecord loaded = lumetry::ReadCopyRecord(directory);
    std::string widths;
    if (const auto medium = loaded.record.CommonWidth(lumetry::CopyKind::kMedium)) {
      request.settings.mediumWidth = *medium;
      widths = "medium " + std::to_string(*medium);
    }
    if (const auto small = loaded.record.CommonWidth(lumetry::CopyKind::kSmall)) {
      request.settings.smallWidth = *small;
      widths += (widths.empty() ? "small " : ", small ") + std::to_string(*small);
    }
    if (!widths.empty()) from += " and the copies' widths (" + widths + ")";
  }
  request.settings.sourceDirectory = fromCommandLine.sourceDirectory;
  std::string overrides;
  for (const SettingOption& option : kSettingOptions) {
    if (!given(option.name)) continue;
    option.take(fromCommandLine, request.settings);
    overrides += (overrides.empty() ? "" : ", ") + std::string(option.name);
  }
  if (given("--rotate-left") || given("--rotate-right")) {
    request.rotations = {};
    for (const auto& file : options.rotateLeft) {
      request.rotations.left.push_back(InsideDirectory(directory, file));
    }
    for (const auto& file : options.rotateRight) {
      request.rotations.right.push_back(InsideDirectory(directory, file));
    }
    for (const char* name : {"--rotate-left", "--rotate-right"}) {
      if (given(name)) overrides += (overrides.empty() ? "" : ", ") + std::string(name);
    }
  }
  if (saved && !overrides.empty()) from += " and the command line";
  settingsLine = "Settings: from " + from;
  if (!overrides.empty()) settingsLine += " (" + overrides + ")";
  if (options.noSettings)
    settingsLine += "; " + std::string(lumetry::kSettingsFileName) + " left alone";
  settingsLine += "\n";
  request.saveSettings = !options.noSettings;
  // Said when the file will take something it does not hold yet.
  settingsAnnouncesSave = request.saveSettings && (!saved || !overrides.empty());
  if (options.pageOnly) request.settings.resizePhotos = 0;
  request.addViewer = !options.noViewer;
  request.pageLanguage = lumetry::LanguageOfLocale(PageLocale());
  return {};
}

int main(int argc, char** argv) {
  lumetry::KeepFreedBlocksForReuse();
  lumetry::AllowManyOpenFiles();
  const Terminal terminal = PrepareTerminal();
  Options options;
  if (const auto status = ParseOptions(CommandLineWords(argc, argv), options)) return *status;

  lumetry::RunRequest& request = options.request;
  const lumetry::GalleryPlace place =
      lumetry::PlaceOf(request.settings.sourceDirectory, request.site);
  const std::string& directory = place.photos;
  std::string settingsLine;
  bool announceSave = false;
  if (!lumetry::TrimWhitespace(request.settings.sourceDirectory).empty()) {
    // The settings are the gallery's: in the site when it is built apart from the photos. A run
    // that waits for another settles them again once that one is done.
    const Options given = options;
    if (auto settled = SettleSettings(options, place.folder, settingsLine, announceSave);
        !settled) {
      Fail(settled.error().Message());
      return 1;
    }
    request.settle = [given, &place, &settingsLine, &announceSave](lumetry::RunRequest& fresh) {
      Options again = given;
      lumetry::Status settled = SettleSettings(again, place.folder, settingsLine, announceSave);
      if (settled) fresh = std::move(again.request);
      return settled;
    };
  } else {
    request.addViewer = !options.noViewer;
    request.pageLanguage = lumetry::LanguageOfLocale(PageLocale());
  }

  RunResult result;
  {
    InterruptWatcher watcher;
    TerminalProgress progress(!options.quiet && terminal.shown, terminal.escapes);
    result = lumetry::ProcessGallery(request, progress, watcher.stops());
    progress.Finish();
  }  // an aborted run ends the program here, as an interrupted program ends
  if (result.pageWritten() && announceSave && !result.settingsProblem) {
    settingsLine.insert(settingsLine.size() - 1,
                        "; saved in " + std::string(lumetry::kSettingsFileName));
  }
  PrintOutcome(result, directory, request.settings.fileFilter, settingsLine, options.verbose);
  return ExitStatusFor(result);
}
