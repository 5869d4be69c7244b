// lumetry-cli: makes a web gallery of a folder of photos from a terminal.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/allocator.h"
#include "base/files.h"
#include "base/text.h"
#include "cli/console.h"
#include "cli/run_watch.h"
#include "gallery/run/run.h"
#include "gallery/run/settle_settings.h"
#include "gallery/settings/setting_table.h"
#include "gallery/settings/settings_file.h"

namespace {

using lumetry::RunEnd;
using lumetry::RunResult;
using lumetry::cli::WriteErr;

// What the command line asked for.
struct Options {
  // What the run is asked beside its settings, which SettleRequest puts in.
  lumetry::RunRequest request;
  // The settings as the command line gives them: DIRECTORY, and the start values with the
  // options given over them; the turn lists as typed.
  lumetry::SavedSettings typed;
  // The settings whose options were given: these override what the gallery's settings file says.
  lumetry::GivenSettings given;
  bool pageOnly = false;
  bool noViewer = false;
  bool quiet = false;
  bool verbose = false;
  bool noSettings = false;
};

// One line on stderr. Messages carry file and folder names, whose control bytes are shown, not
// sent to the terminal.
void Fail(const std::string& message) {
  WriteErr("lumetry-cli: " + lumetry::VisibleText(message) + "\n");
}

// The option of `setting`, which puts what it is given into `typed`, with its range or its
// names, so that bad input is refused before any work.
void DeclareSetting(CLI::App& app, const lumetry::Setting& setting, lumetry::SavedSettings& typed) {
  const std::string names(setting.options);
  const std::string help(setting.help);
  const std::vector<std::string> choices(setting.names.begin(), setting.names.end());
  const lumetry::NumberLimits& limits = setting.limits;
  CLI::Option* option = std::visit(
      [&](auto field) -> CLI::Option* {
        auto& value = lumetry::ValueOf(typed, field);
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, bool>) {
          return app.add_flag(names, value, help);
        } else if constexpr (std::is_same_v<Value, int>) {
          if (setting.zeroTurnsOff) {
            bool& on = typed.settings.*setting.zeroTurnsOff;
            return app
                .add_option_function<int>(
                    names,
                    [&value, &on](int number) {
                      on = number > 0;
                      if (on) value = number;
                    },
                    help)
                ->check(CLI::Range(0, limits.maximum));
          }
          return app.add_option(names, value, help)
              ->check(CLI::Range(limits.minimum, limits.maximum));
        } else if constexpr (std::is_same_v<Value, std::string> ||
                             std::is_same_v<Value, lumetry::PhotoOrder>) {
          if (choices.empty()) {
            CLI::Option* text = app.add_option(names, value, help);
            if (setting.check) {
              text->check([check = setting.check](
                              const std::string& given) { return check(given).value_or(""); },
                          "");
            }
            return text;
          }
          auto* chosen = app.add_option_function<std::string>(
              names,
              [&setting, &value, &typed](const std::string& name) {
                const auto at = static_cast<std::size_t>(
                    std::find(setting.names.begin(), setting.names.end(), name) -
                    setting.names.begin());
                if constexpr (std::is_same_v<Value, std::string>) {
                  value = name;
                } else {
                  value = static_cast<Value>(at);
                }
                if (setting.nameIndex) typed.settings.*setting.nameIndex = static_cast<int>(at);
              },
              help);
          if (setting.helpShowsStart) chosen->default_str(lumetry::ShownValue(setting, typed));
          return chosen->check(CLI::IsMember(choices));
        } else if constexpr (std::is_same_v<Value, std::vector<int>>) {
          // A list in one word, "1,2".
          return app
              .add_option_function<std::vector<int>>(
                  names,
                  [&value](const std::vector<int>& densities) {
                    value = lumetry::SettledDensities(densities);
                  },
                  help)
              ->delimiter(',')
              ->check(CLI::Range(limits.minimum, limits.maximum));
        } else if constexpr (std::is_same_v<Value, std::vector<lumetry::CopyFormat>>) {
          return app
              .add_option_function<std::vector<std::string>>(
                  names,
                  [&value](const std::vector<std::string>& words) {
                    std::vector<lumetry::CopyFormat> formats;
                    for (const std::string& word : words) {
                      if (const auto format = lumetry::FormatNamed(word)) {
                        formats.push_back(*format);
                      }
                    }
                    value = lumetry::SettledFormats(formats);
                  },
                  help)
              ->delimiter(',')
              ->check(CLI::IsMember(choices));
        } else if constexpr (std::is_same_v<Value, lumetry::PhotoTextMap>) {
          return nullptr;  // the settings file's alone: a table of texts by photo
        } else {
          // A list of photos, one photo to each option: repeated for more.
          return app.add_option(names, value, help);
        }
      },
      setting.field);
  if (!option) return;
  if (!setting.valueName.empty()) option->type_name(std::string(setting.valueName));
  if (setting.helpShowsStart && option->get_default_str().empty()) option->capture_default_str();
}

// Declares every option once: the settings' from the table of settings, then the run's own.
void DeclareOptions(CLI::App& app, Options& options) {
  app.set_version_flag("--version", "lumetry-cli " LUMETRY_VERSION);
  app.add_option("DIRECTORY", options.typed.settings.sourceDirectory,
                 "Folder that holds the photos")
      ->required();
  for (const lumetry::Setting& setting : lumetry::SettingTable()) {
    if (!setting.options.empty()) DeclareSetting(app, setting, options.typed);
  }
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
  options.typed.settings = lumetry::GallerySettings::StartValues();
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
  for (const lumetry::Setting& setting : lumetry::SettingTable()) {
    if (!setting.options.empty() && app.count(std::string(setting.option())) > 0) {
      options.given.push_back(&setting);
    }
  }
  return std::nullopt;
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

// The user's locale for messages, as the C library would choose it, or where no variable names
// one, as the system's settings do.
std::string PageLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return lumetry::cli::SystemLocale();
}

// What the run is asked beside its settings: the viewer's files, and the page's language.
void AskBesideTheSettings(const Options& options, lumetry::RunRequest& request) {
  request.addViewer = !options.noViewer;
  request.pageLanguage = lumetry::LanguageOfLocale(PageLocale());
}

// The settings a run uses (SettleSettings: the gallery's settings file, with the options given
// over it), and what the run is asked beside them; `settingsLine` says where the settings came
// from. Fails when the file cannot be read.
lumetry::Status SettleRequest(const Options& options, const std::string& folder,
                              lumetry::RunRequest& request, std::string& settingsLine,
                              bool& settingsAnnouncesSave) {
  request = options.request;
  auto settled = lumetry::SettleSettings(folder, options.typed, options.given, !options.noSettings);
  if (!settled) {
    lumetry::Error problem = settled.error();
    problem.cause += " (fix it, or leave it out with --no-settings)";
    return problem;
  }
  request.settings = settled->saved.settings;
  request.rotations = settled->saved.rotations;
  std::string from =
      settled->fromFile ? std::string(lumetry::kSettingsFileName) : "the command line";
  if (!settled->widthsFromCopies.empty()) {
    from += " and the copies' widths (" + settled->widthsFromCopies + ")";
  }
  std::string overrides;
  for (const lumetry::Setting* setting : settled->overridden) {
    overrides += (overrides.empty() ? "" : ", ") + std::string(setting->option());
  }
  if (settled->fromFile && !overrides.empty()) from += " and the command line";
  settingsLine = "Settings: from " + from;
  if (!overrides.empty()) settingsLine += " (" + overrides + ")";
  if (options.noSettings)
    settingsLine += "; " + std::string(lumetry::kSettingsFileName) + " left alone";
  settingsLine += "\n";
  request.saveSettings = !options.noSettings;
  // Said when the file will take something it does not hold yet.
  settingsAnnouncesSave = request.saveSettings && (!settled->fromFile || !overrides.empty());
  if (options.pageOnly) request.settings.resizePhotos = 0;
  AskBesideTheSettings(options, request);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  lumetry::KeepFreedBlocksForReuse();
  lumetry::AllowManyOpenFiles();
  const lumetry::cli::Terminal terminal = lumetry::cli::PrepareTerminal();
  Options options;
  if (const auto status = ParseOptions(lumetry::cli::CommandLineWords(argc, argv), options)) {
    return *status;
  }

  lumetry::RunRequest request = options.request;
  const std::string& sourceDirectory = options.typed.settings.sourceDirectory;
  const lumetry::GalleryPlace place = lumetry::PlaceOf(sourceDirectory, request.site);
  const std::string& directory = place.photos;
  std::string settingsLine;
  bool announceSave = false;
  if (!lumetry::TrimWhitespace(sourceDirectory).empty()) {
    // The settings are the gallery's: in the site when it is built apart from the photos. A run
    // that waits for another settles them again once that one is done.
    if (auto settled = SettleRequest(options, place.folder, request, settingsLine, announceSave);
        !settled) {
      Fail(settled.error().Message());
      return 1;
    }
    request.settle = [&options, &place, &settingsLine, &announceSave](lumetry::RunRequest& fresh) {
      lumetry::RunRequest again;
      lumetry::Status settled =
          SettleRequest(options, place.folder, again, settingsLine, announceSave);
      if (settled) fresh = std::move(again);
      return settled;
    };
  } else {
    request.settings = options.typed.settings;
    AskBesideTheSettings(options, request);
  }

  RunResult result;
  {
    lumetry::cli::InterruptWatcher watcher;
    lumetry::cli::TerminalProgress progress(!options.quiet && terminal.shown, terminal.escapes);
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
