/*
 * Describes the gallery's settings as table rows, each joining a key to a pointer to the member
 * that holds its value, and compares, copies, shows and merges settings by walking those rows. The
 * functions visit a row's pointer and let ValueOf find the value in a SavedSettings, which pairs
 * the settings with the rotation lists. The table is built on first use and stays unchanged, so a
 * row's address serves as its identity. For albums, a row's share decides whether a value comes
 * from the folder above, belongs to the album or is added to what is above.
 */
#include "gallery/settings/setting_table.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace lumetry {
namespace {

// The page templates' names, in the order of kTemplates.
constexpr auto kTemplateNames = [] {
  // Sized from kTemplates, so a template added there gets its name here too, and a position in
  // this array is also a position in kTemplates.
  std::array<std::string_view, std::size(kTemplates)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kTemplates[i].name;
  return names;
}();

const std::array<std::string_view, std::size(kCopyFormats)>& FormatNames() {
  // Built on the first call and kept until the program ends, so the table can refer to the names
  // without depending on the order in which globals are initialised.
  static const auto names = [] {
    std::array<std::string_view, std::size(kCopyFormats)> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = FormatName(kCopyFormats[i]);
    return all;
  }();
  return names;
}

const std::vector<Setting>& Table() {
  using S = GallerySettings;
  // Rows are handed out by address (FindSetting, IsGiven, PageChanges), so the vector must not
  // grow or be rebuilt once made. The template row has to stay first, because SettingOf falls back
  // to it.
  static const std::vector<Setting> table = {
      {.key = "template",
       .field = &S::templateName,
       .names = kTemplateNames,
       .nameIndex = &S::templateIndex,
       .options = "-t,--template",
       .help = "Page template",
       .helpShowsStart = true,
       .page = PageWeight::kReplaces,
       .pageName = "the template"},
      {.key = "title",
       .field = &S::title,
       .options = "--title",
       .help = "Gallery title (markup allowed)",
       .album = AlbumShare::kOwn,
       .page = PageWeight::kReplaces,
       .pageName = "the title"},
      {.key = "description",
       .field = &S::description,
       .options = "--description",
       .help = "Gallery description (markup allowed)",
       .album = AlbumShare::kOwn,
       .page = PageWeight::kNamed,
       .pageName = "the description"},
      {.key = "filter",
       .field = &S::fileFilter,
       .options = "-f,--filter",
       .help = "Which files are photos (wildcards * and ?)",
       .helpShowsStart = true,
       .page = PageWeight::kNamed,
       .pageName = "the filter"},
      {.key = "columns",
       .field = &S::columns,
       .limits = kColumnsLimits,
       .options = "-c,--columns",
       .help = "Photos per row",
       .helpShowsStart = true,
       .page = PageWeight::kNamed,
       .pageName = "the columns"},
      {.key = "small-width",
       .field = &S::smallWidth,
       .limits = kSmallWidthLimits,
       .options = "--small-width",
       .help = "Longer side of the thumbnails, pixels (a new Responsive gallery: 480)",
       .helpShowsStart = true,
       .page = PageWeight::kNamed,
       .pageName = "the small width"},
      {.key = "medium-width",
       .field = &S::mediumWidth,
       .limits = kMediumWidthLimits,
       .options = "--medium-width",
       .help = "Longer side of the medium copies, pixels (a new Responsive gallery: 1600)",
       .helpShowsStart = true,
       .page = PageWeight::kNamed,
       .pageName = "the medium width"},
      {.key = "quality-step",
       .field = &S::qualityStep,
       .limits = kQualityStepLimits,
       .options = "-q,--quality-step",
       .help = "JPEG quality is 90 + this (0-15)",
       .helpShowsStart = true,
       .page = PageWeight::kNamed,
       .pageName = "the quality step"},
      // Given on the command line by --rows-per-page's 0.
      {.key = "rows-per-page-enabled", .field = &S::rowsPerPageEnabled},
      {.key = "rows-per-page",
       .field = &S::rowsPerPage,
       .limits = kRowsPerPageLimits,
       .zeroTurnsOff = &S::rowsPerPageEnabled,
       .options = "--rows-per-page",
       .help = "Split each page into pages of this many rows of photos (index.html, "
               "index-2.html, ...); 0 keeps every photo on one page, but for a Responsive page "
               "of over 500 photos, which splits itself",
       .valueName = "N"},
      {.key = "keep-profile",
       .field = &S::keepProfile,
       .options = "--keep-profile",
       .help = "Copies keep the photo's colour profile instead of being converted to sRGB"},
      {.key = "recursive",
       .field = &S::recursive,
       .options = "-r,--recursive",
       .help = "Every folder under DIRECTORY with matching photos, at any depth, is an album "
               "with its own page, linked from the page of the folder it is in"},
      {.key = "cover", .field = &S::cover, .album = AlbumShare::kOwn},
      {.key = "follow-links",
       .field = &S::followLinks,
       .options = "--follow-links",
       .help = "With --recursive: walk links to folders as the folders themselves"},
      {.key = "sort",
       .field = &S::order,
       .names = kPhotoOrderNames,
       .options = "--sort",
       .help = "The photos' order on the page: name (byte order of their names), date (when "
               "they were taken, the oldest first; else the file's time) or date-desc (the "
               "newest first)",
       .valueName = "ORDER"},
      {.key = "show-exif",
       .field = &S::showExposure,
       .options = "--show-exif",
       .help = "Responsive: the viewer shows the camera, lens, exposure and date under each "
               "photo"},
      {.key = "slideshow-seconds",
       .field = &S::slideshowSeconds,
       .limits = kSlideshowSecondsLimits,
       .options = "--slideshow-seconds",
       .help = "Responsive: how long the viewer's slideshow shows each photo, seconds",
       .valueName = "N",
       .helpShowsStart = true},
      {.key = "densities",
       .field = &S::densities,
       .limits = {1, 1, kMaxDensity, 1},
       .options = "--densities",
       .help = "Responsive: offer each copy at these densities, 1 always among them (1,2 makes "
               "copies twice the width settings for sharp pictures on phones and high-density "
               "screens)",
       .valueName = "LIST"},
      {.key = "formats",
       .field = &S::formats,
       .names = FormatNames(),
       .options = "--formats",
       .help = "Responsive: also offer each copy in these formats, to the browsers that take "
               "them (jpeg, webp, avif; JPEG is always made)",
       .valueName = "LIST"},
      {.key = "base-url",
       .field = &S::baseUrl,
       .options = "--base-url",
       .help = "Responsive: the address the gallery is published at (https://example.org/"
               "photos/): each page gets link previews and the site a sitemap.xml",
       .valueName = "URL",
       .check = BaseUrlProblem,
       .page = PageWeight::kNamed,
       .pageName = "the address it is published at"},
      {.key = "rotate-left",
       .field = &RotationLists::left,
       .options = "--rotate-left",
       .help = "Photo to turn a quarter turn left (repeatable; relative to DIRECTORY)",
       .album = AlbumShare::kAdded},
      {.key = "rotate-right",
       .field = &RotationLists::right,
       .options = "--rotate-right",
       .help = "Photo to turn a quarter turn right (repeatable; relative to DIRECTORY)",
       .album = AlbumShare::kAdded},
      // What the desktop program curates, by photo name, in the settings of the album the
      // photos are in. The two tables come last in the file, each under its own heading.
      {.key = "exclude", .field = &S::excluded, .album = AlbumShare::kOwn},
      {.key = "titles", .field = &S::photoTitles, .album = AlbumShare::kOwn},
      {.key = "captions", .field = &S::photoCaptions, .album = AlbumShare::kOwn},
  };
  return table;
}

template <typename Value>
struct IsList : std::false_type {};
// Only vectors count as lists. A string or a map of photo texts is a container too, but
// TakeAlbumOwn has to replace it whole rather than append entries to it.
template <typename Entry>
struct IsList<std::vector<Entry>> : std::true_type {};

// The values of a new gallery with no photo turned, made once; AlbumStart takes an album's own
// settings from here.
const SavedSettings& Start() {
  static const SavedSettings start{GallerySettings::StartValues(), {}};
  return start;
}

}  // namespace

// The last of the option's spellings: "-t,--template" has its comma at 2 and gives "--template",
// while "--title" has none and is returned whole. A row without an option gives an empty view.
std::string_view Setting::option() const {
  const std::size_t comma = options.rfind(',');
  return comma == std::string_view::npos ? options : options.substr(comma + 1);
}

std::span<const Setting> SettingTable() { return Table(); }

// Keys are compared exactly, including case. An unknown key gives null, which the caller must
// check; a found row stays valid for the rest of the program.
const Setting* FindSetting(std::string_view key) {
  for (const Setting& setting : Table()) {
    if (setting.key == key) return &setting;
  }
  return nullptr;
}

// Two fields are equal when they point to the same member, whatever value it holds. A member that
// has no row, such as sourceDirectory, gives the first row, so the reference is valid even then.
const Setting& SettingOf(const SettingField& field) {
  const auto& table = Table();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Setting& setting) { return setting.field == field; });
  return found != table.end() ? *found : table.front();
}

// Looks for the row's address, not its contents, so `given` must hold pointers into the table
// itself; a copy of a row would not be found.
bool IsGiven(const GivenSettings& given, const SettingField& field) {
  return std::find(given.begin(), given.end(), &SettingOf(field)) != given.end();
}

// Compares just the member the row points to. For the template that is the name, so a differing
// templateIndex alone does not count.
bool SameValue(const Setting& setting, const SavedSettings& a, const SavedSettings& b) {
  return std::visit([&](auto field) { return ValueOf(a, field) == ValueOf(b, field); },
                    setting.field);
}

// Copies one setting from `from` to `to`, along with the members that have to move with it, and
// leaves the other settings in `to` as they were.
void TakeValue(const Setting& setting, const SavedSettings& from, SavedSettings& to) {
  std::visit(
      [&](auto field) {
        using Field = decltype(field);
        if constexpr (std::is_same_v<Field, std::vector<std::string> RotationLists::*>) {
          // Either rotation row brings both lists. Moving one alone could leave a photo on the
          // left list of one side and the right list of the other.
          to.rotations = from.rotations;
        } else if (setting.zeroTurnsOff) {
          to.settings.*setting.zeroTurnsOff = from.settings.*setting.zeroTurnsOff;
          // The number is taken only when the switch is on. If `from` is off with 5 rows and `to`
          // is on with 12, `to` ends up off but still holds 12, ready for when it is switched on
          // again.
          if (from.settings.*setting.zeroTurnsOff) ValueOf(to, field) = ValueOf(from, field);
        } else {
          ValueOf(to, field) = ValueOf(from, field);
        }
      },
      setting.field);
  // The template's index follows its name; otherwise the two would point to different templates.
  if (setting.nameIndex) to.settings.*setting.nameIndex = from.settings.*setting.nameIndex;
}

// Gives a setting's value as text. The type of the member picks the branch at compile time, so a
// new type of field needs a branch here unless the list branch at the end can handle it.
std::string ShownValue(const Setting& setting, const SavedSettings& saved) {
  return std::visit(
      [&](auto field) -> std::string {
        const auto& value = ValueOf(saved, field);
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          return value;
        } else if constexpr (std::is_same_v<Value, int>) {
          return std::to_string(value);
        } else if constexpr (std::is_same_v<Value, bool>) {
          return value ? "on" : "off";
        } else if constexpr (std::is_same_v<Value, PhotoOrder>) {
          // The enumerator's number is the index into the row's names, so PhotoOrder and
          // kPhotoOrderNames must keep the same order: kDateNewestFirst is 2 and gives
          // "date-desc".
          return std::string(setting.names[static_cast<std::size_t>(value)]);
        } else if constexpr (std::is_same_v<Value, PhotoTextMap>) {
          // The map keeps its names sorted, so equal maps give equal text, such as "a.jpg: Dawn,
          // b.jpg: Dusk".
          std::string list;
          for (const auto& [name, text] : value) {
            if (!list.empty()) list += ", ";
            list += name + ": " + text;
          }
          return list;
        } else {
          // Entries keep their stored order and are joined without blanks: densities 1 and 2
          // become "1,2". An empty list gives an empty text.
          std::string list;
          for (const auto& each : value) {
            if (!list.empty()) list += ",";
            if constexpr (std::is_same_v<Value, std::vector<int>>) {
              list += std::to_string(each);
            } else if constexpr (std::is_same_v<Value, std::vector<CopyFormat>>) {
              list += FormatName(each);
            } else {
              list += each;
            }
          }
          return list;
        }
      },
      setting.field);
}

bool IsText(const Setting& setting) {
  return std::holds_alternative<std::string GallerySettings::*>(setting.field);
}

// Starts from everything the folder above has, including its rotation lists and the members
// without a row, then resets the rows marked kOwn. A title "Italy" above therefore does not become
// the title of each album below it, while its columns do carry over.
SavedSettings AlbumStart(const SavedSettings& above) {
  SavedSettings start = above;
  for (const Setting& setting : Table()) {
    if (setting.album != AlbumShare::kOwn) continue;
    std::visit([&](auto field) { ValueOf(start, field) = ValueOf(Start(), field); }, setting.field);
  }
  return start;
}

// Lays an album's own values over `album`. Inherited rows are skipped, so whatever `own` holds for
// them has no effect; kOwn rows are replaced, even by an empty value.
void TakeAlbumOwn(const SavedSettings& own, SavedSettings& album) {
  for (const Setting& setting : Table()) {
    if (setting.album == AlbumShare::kInherited) continue;
    std::visit(
        [&](auto field) {
          auto& value = ValueOf(album, field);
          using Value = std::decay_t<decltype(value)>;
          // Decided at compile time because the merge needs push_back and find over entries, which
          // numbers and maps do not offer.
          if constexpr (IsList<Value>::value) {
            if (setting.album == AlbumShare::kAdded) {
              // The list above, and those of the album's own entries that are not on it yet.
              for (const auto& entry : ValueOf(own, field)) {
                // With a.jpg and b.jpg above and b.jpg and c.jpg of its own, the album gets a.jpg,
                // b.jpg, c.jpg: the order above is kept and nothing is listed twice.
                if (std::find(value.begin(), value.end(), entry) == value.end()) {
                  value.push_back(entry);
                }
              }
              // Leaves the lambda only, and the loop goes on with the next row. Without it the
              // assignment below would overwrite the merged list with the album's own entries.
              return;
            }
          }
          value = ValueOf(own, field);
        },
        setting.field);
  }
}

// Lists, in table order, the settings with weight for the page whose values differ, each with its
// old and new text. Columns going from 5 to 6 give one entry with "5" and "6"; equal settings give
// an empty list.
std::vector<SettingChange> PageChanges(const GallerySettings& was, const GallerySettings& now) {
  // SameValue and ShownValue work on SavedSettings, so both sides are wrapped with empty rotation
  // lists, and turns can never show up as a change here.
  const SavedSettings before{was, {}}, after{now, {}};
  std::vector<SettingChange> changes;
  for (const Setting& setting : Table()) {
    if (setting.page == PageWeight::kNone || SameValue(setting, before, after)) continue;
    changes.push_back({&setting, ShownValue(setting, before), ShownValue(setting, after)});
  }
  return changes;
}

}  // namespace lumetry
