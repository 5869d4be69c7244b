// A gallery remembers how it was made: its settings, in a TOML file in the gallery folder that
// the desktop program and the command line both read and write, and that a person can edit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gallery/copies/renditions.h"
#include "gallery/settings/gallery_settings.h"

namespace lumetry {

struct Setting;  // setting_table.h

inline constexpr std::string_view kSettingsFileName = "lumetry.toml";
inline constexpr int kSettingsVersion = 1;

// What the file keeps of a gallery: every setting of the form but the folder itself, and the
// turn lists. The folder is the one the file is in; the turn lists hold full paths here and
// names relative to the folder in the file. The titles and captions given to photos come last,
// each table under a heading of its own ([titles], [captions]), a photo a line.
struct SavedSettings {
  GallerySettings settings;
  RotationLists rotations;

  friend bool operator==(const SavedSettings&, const SavedSettings&) = default;
};

// The settings file of the gallery in `folder`.
std::string SettingsPath(const std::string& folder);

// Reads the settings file of the gallery in `folder`: nothing when there is none. A file that
// is not TOML, holds a setting of the wrong kind or out of its range, names a setting we do not
// know, or was written by a newer version fails with an error that names the file, the line and
// what is wrong. `settings.sourceDirectory` is `folder`. With `base`, the settings the file does
// not name are base's rather than where a new gallery starts: an album's own file in a folder
// tree names only what it changes. With `named`, the settings the file names go there, in the
// file's order.
Result<std::optional<SavedSettings>> ReadSettingsFile(const std::string& folder,
                                                      const SavedSettings* base = nullptr,
                                                      std::vector<const Setting*>* named = nullptr);

// The settings `text` says as the settings file of the gallery in `folder`, read as
// ReadSettingsFile reads the file, with the same errors.
Result<SavedSettings> SettingsFromText(const std::string& folder, std::string_view text,
                                       const SavedSettings* base = nullptr);

// The file's text for `saved` in `folder`. Where `previous` (the file as it is) holds the
// settings already, only the values that changed are rewritten in place, so that its comments,
// its order and its layout stay as the person who edited it left them; settings it lacks are
// added at its end. Fails for text that is not UTF-8, which a TOML file cannot hold.
Result<std::string> SettingsText(const SavedSettings& saved, const std::string& folder,
                                 std::string_view previous = {});

// Writes the settings file of `saved.settings.sourceDirectory`, in one step. A file that is
// there and cannot be read (damaged, or of a newer version) is never overwritten: the error
// says why. Nothing is written when the file already says just that. A settings file that is a
// symbolic link is read through it but never saved to: the save fails, leaving the link and
// the file it leads to as they are.
Status WriteSettingsFile(const SavedSettings& saved);

// Writes what of `own` an album of a folder tree has of its own (AlbumShare::kOwn and kAdded in
// the setting table) into the settings file of its folder, `own.settings.sourceDirectory`, as
// WriteSettingsFile writes: the file's other settings stay as they are. A new file names only
// what differs from where a new gallery starts, and none is made for an album with nothing of
// its own.
Status WriteAlbumSettingsFile(const SavedSettings& own);

}  // namespace lumetry
