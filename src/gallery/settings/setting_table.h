// Every setting of a gallery, described once: its key in the settings file, its option on the
// command line, its limits, the field it sets, what an album of a folder tree does with it and
// what a change of it means for a page already made. The settings file, the command line, the
// form and the run over a tree all go by this table, so that a new setting is one entry in it
// (and its use).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gallery/copies/renditions.h"
#include "gallery/settings/gallery_settings.h"
#include "gallery/settings/settings_file.h"

namespace lumetry {

// What an album of a folder tree has of a setting.
enum class AlbumShare {
  kInherited,  // the value of the folder above (in the end, the tree's)
  kOwn,        // its own, from its own settings file; the start value without one
  kAdded,      // a list: its own file's entries are added to those of the folder above
};

// What a change of a setting means to the page a gallery has, which the form weighs before a run
// replaces it.
enum class PageWeight {
  kNone,      // not named
  kNamed,     // named among the differences when the form asks
  kReplaces,  // the page becomes another one: the form asks before it replaces it
};

// The field a setting sets: one of the settings, or a turn list. A list of text is of photo
// names; a turn list holds full paths.
using SettingField =
    std::variant<std::string GallerySettings::*, int GallerySettings::*, bool GallerySettings::*,
                 PhotoOrder GallerySettings::*, std::vector<int> GallerySettings::*,
                 std::vector<CopyFormat> GallerySettings::*,
                 std::vector<std::string> GallerySettings::*, PhotoTextMap GallerySettings::*,
                 std::vector<std::string> RotationLists::*>;

struct Setting {
  std::string_view key;  // in the settings file
  SettingField field = &GallerySettings::title;
  // A number's limits, or those of each number of a list.
  NumberLimits limits{};
  // The names a text or an order may be, or those of a list's entries; empty: any text.
  std::span<const std::string_view> names = {};
  // Where the place of the chosen name among `names` is kept beside it.
  int GallerySettings::*nameIndex = nullptr;
  // A number that 0 turns off on the command line: this flag says whether it is on, and the
  // number is kept as it was while it is off.
  bool GallerySettings::*zeroTurnsOff = nullptr;

  // The command line's option (none when `options` is empty): its names as CLI11 takes them,
  // its help, the word --help shows for its value (empty: CLI11's own), and whether --help shows
  // the value a new gallery starts from.
  std::string_view options = {};
  std::string_view help = {};
  std::string_view valueName = {};
  bool helpShowsStart = false;
  // What is wrong with a text's value, or nothing, for a text whose values are not `names`.
  std::optional<std::string> (*check)(std::string_view value) = nullptr;

  AlbumShare album = AlbumShare::kInherited;
  PageWeight page = PageWeight::kNone;
  const char* pageName = "";  // how the form's question names it ("the medium width")

  // The option's long name ("--columns"), which says it was given; empty for none.
  std::string_view option() const;
};

// Every setting, in the order the settings file lists them.
std::span<const Setting> SettingTable();
// The setting of the settings file's `key`, or nothing.
const Setting* FindSetting(std::string_view key);
// The setting that sets `field`; every field a front end names has one.
const Setting& SettingOf(const SettingField& field);

// The value `field` names in `saved`.
template <typename Value>
Value& ValueOf(SavedSettings& saved, Value GallerySettings::*field) {
  return saved.settings.*field;
}
template <typename Value>
const Value& ValueOf(const SavedSettings& saved, Value GallerySettings::*field) {
  return saved.settings.*field;
}
template <typename Value>
Value& ValueOf(SavedSettings& saved, Value RotationLists::*field) {
  return saved.rotations.*field;
}
template <typename Value>
const Value& ValueOf(const SavedSettings& saved, Value RotationLists::*field) {
  return saved.rotations.*field;
}

// The settings a front end was given (on the command line), which go over those of the file.
using GivenSettings = std::vector<const Setting*>;
bool IsGiven(const GivenSettings& given, const SettingField& field);

// Whether `a` and `b` hold the same value of `setting`.
bool SameValue(const Setting& setting, const SavedSettings& a, const SavedSettings& b);
// Puts the value of `setting` that `from` holds into `to`. The turn lists go together: either
// one given replaces both, so that the turns given are all the turns there are.
void TakeValue(const Setting& setting, const SavedSettings& from, SavedSettings& to);
// The value as a person reads it: text as it is, a number in digits, a list with commas.
std::string ShownValue(const Setting& setting, const SavedSettings& saved);
// True for a setting whose value is text (shown in quotes).
bool IsText(const Setting& setting);

// What an album of a tree starts from: the settings of the folder above it, but for those that
// are each album's own, which have their start values.
SavedSettings AlbumStart(const SavedSettings& above);
// Takes into `album`, which holds AlbumStart's, what of `own` (the album's settings file, read
// over AlbumStart's) is its own: a file an earlier run of the folder alone saved names every
// setting, and the tree's stand for the rest.
void TakeAlbumOwn(const SavedSettings& own, SavedSettings& album);

// A setting the form's question weighs whose value differs, shown as ShownValue shows it.
struct SettingChange {
  const Setting* setting;
  std::string before;
  std::string after;
};
// The settings of `was` (what made the page) that `now` changes and the question weighs
// (PageWeight::kNamed or kReplaces), in the table's order.
std::vector<SettingChange> PageChanges(const GallerySettings& was, const GallerySettings& now);

}  // namespace lumetry
