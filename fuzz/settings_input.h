// The body of the fuzz target for the gallery's settings file, which a person edits by hand and
// the programs edit in place. Shared with the ordinary test that replays its saved corpus.
// Returns false when an input breaks a rule that must hold for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gallery/settings/settings_file.h"

namespace lumetry::fuzz {

// The gallery the text is the settings file of; nothing is read from it or written to it.
inline const std::string kFuzzGallery = "gallery";

// A number in `limits` other than `value`.
inline int OtherNumber(int value, const NumberLimits& limits) {
  return value >= limits.maximum ? limits.minimum : value + 1;
}

// `saved` with the settings whose place in the file's list `change` has set changed, each to a
// value other than it had, with text TOML must quote and escape with care.
inline SavedSettings Changed(const SavedSettings& saved, std::uint32_t change) {
  SavedSettings other = saved;
  GallerySettings& s = other.settings;
  int key = 0;
  auto next = [&] { return (change >> (key++ % 32) & 1) != 0; };
  const std::string hostile =
      " 'x' \"y\" ''' \"\"\" \\ \t\n# [a.b] {c} caf\xC3\xA9 \xF0\x9F\x8C\x85";
  if (next()) {
    s.templateIndex = (s.templateIndex + 1) % static_cast<int>(std::size(kTemplates));
    s.templateName = std::string(kTemplates[static_cast<std::size_t>(s.templateIndex)].name);
  }
  if (next()) s.title += hostile;
  if (next()) s.description = "\n" + s.description + hostile;  // TOML drops a first line break
  if (next()) s.fileFilter += "?";
  if (next()) s.columns = OtherNumber(s.columns, kColumnsLimits);
  if (next()) s.smallWidth = OtherNumber(s.smallWidth, kSmallWidthLimits);
  if (next()) s.mediumWidth = OtherNumber(s.mediumWidth, kMediumWidthLimits);
  if (next()) s.qualityStep = OtherNumber(s.qualityStep, kQualityStepLimits);
  if (next()) s.rowsPerPageEnabled = !s.rowsPerPageEnabled;
  if (next()) s.rowsPerPage = OtherNumber(s.rowsPerPage, kRowsPerPageLimits);
  if (next()) s.keepProfile = !s.keepProfile;
  if (next()) s.recursive = !s.recursive;
  if (next()) s.cover += hostile;
  if (next()) s.followLinks = !s.followLinks;
  if (next()) {
    s.order = static_cast<PhotoOrder>((static_cast<std::size_t>(s.order) + 1) %
                                      std::size(kPhotoOrderNames));
  }
  if (next()) s.showExposure = !s.showExposure;
  if (next()) {
    s.densities = s.densities.size() == 1 ? std::vector<int>{1, 2, 3} : std::vector<int>{1};
  }
  if (next()) {
    const std::vector<CopyFormat> all(std::begin(kCopyFormats), std::end(kCopyFormats));
    s.formats = SettledFormats(s.formats.size() == 1 ? all : std::vector<CopyFormat>{});
  }
#ifdef _WIN32
  const std::string outside = "C:/elsewhere/outside.jpg";
#else
  const std::string outside = "/elsewhere/outside.jpg";
#endif
  if (next()) {
    other.rotations.left.push_back(kFuzzGallery + "/sub/a" + hostile + ".jpg");
    other.rotations.left.push_back(outside);
  }
  if (next()) other.rotations.right.push_back(kFuzzGallery + "/" + hostile);
  // The photos' own entries: one more left out, a title given or changed, a caption given or
  // the first taken away.
  if (next()) s.excluded.push_back("b" + hostile + ".jpg");
  if (next()) s.photoTitles["a" + hostile + ".jpg"] = hostile;
  if (next()) {
    if (s.photoCaptions.empty()) {
      s.photoCaptions["c.jpg"] = hostile;
    } else {
      s.photoCaptions.erase(s.photoCaptions.begin());
    }
  }
  return other;
}

// Text read as a settings file. When it holds settings, saving the same settings into it
// changes no byte (but for a file with nothing in it, which a save fills in), and the text a
// save of other settings edits into it reads back as those settings.
inline bool ReadSettingsAndSaveBack(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const auto read = SettingsFromText(kFuzzGallery, text);
  if (!read) return true;
  const auto same = SettingsText(*read, kFuzzGallery, text);
  if (!same) return false;
  if (*same != text && !text.empty() && text != "\xEF\xBB\xBF") return false;
  for (const std::uint32_t change : {0xFFFFFFFFu, 0x55555555u, 0xAAAAAAAAu}) {
    const SavedSettings other = Changed(*read, change);
    const auto edited = SettingsText(other, kFuzzGallery, text);
    if (!edited) return false;
    const auto back = SettingsFromText(kFuzzGallery, *edited);
    if (!back || *back != other) return false;
  }
  return true;
}

}  // namespace lumetry::fuzz
