// lumetry-cli: makes a web gallery of a folder of photos from a terminal.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocator.h"
#include "base/files.h"
#include "base/text.h"
#include "cli/console.h"
#include "cli/run_watch.h"
#include "gallery/copy_record.h"
#include "gallery/run.h"
#include "gallery/settings_file.h"

namespace {

using lumetry::RunEnd;
using lumetry::RunResult;
using lumetry::cli::InterruptWatcher;
using lumetry::cli::TerminalProgress;
using lumetry::cli::WriteErr;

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
  return lumetry::cli::SystemLocale();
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
  const lumetry::cli::Terminal terminal = lumetry::cli::PrepareTerminal();
  Options options;
  if (const auto status = ParseOptions(lumetry::cli::CommandLineWords(argc, argv), options))
    return *status;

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
