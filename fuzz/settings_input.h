// The body of the fuzz target for the gallery's settings file, which a person edits by hand and
// the programs edit in place. Shared with the ordinary test that replays its saved corpus.
// Returns false when an input breaks a rule that must hold for every input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "gallery/settings/setting_table.h"
#include "gallery/settings/settings_file.h"

namespace lumetry::fuzz {

// The gallery the text is the settings file of; nothing is read from it or written to it.
inline const std::string kFuzzGallery = "gallery";

// A number in `limits` other than `value`.
inline int OtherNumber(int value, const NumberLimits& limits) {
  return value >= limits.maximum ? limits.minimum : value + 1;
}

// `saved` with the settings whose place in the file's list (SettingTable) `change` has set
// changed, each to a value other than it had, with text TOML must quote and escape with care.
// The value comes from what the table says of the setting, by the kind of its field, so that a
// new setting is varied here without a word of its own: a name the next of its names, a text
// that and hostile text (or, for a text of a given form, another of that form), a number the next
// within its limits, a flag the other, a list of numbers its smallest alone or all of them, the
// formats all or JPEG alone, a list of the album's photos one more, texts by photo one more or
// one fewer, a turn list photo names in and out of the gallery.
inline SavedSettings Changed(const SavedSettings& saved, std::uint32_t change) {
  SavedSettings other = saved;
  const std::string hostile =
      " 'x' \"y\" ''' \"\"\" \\ \t\n# [a.b] {c} caf\xC3\xA9 \xF0\x9F\x8C\x85";
#ifdef _WIN32
  const std::string outside = "C:/elsewhere/";
#else
  const std::string outside = "/elsewhere/";
#endif
  std::size_t place = 0;
  for (const Setting& setting : SettingTable()) {
    if ((change >> (place++ % 32) & 1) == 0) continue;
    std::visit(
        [&](auto field) {
          auto& value = ValueOf(other, field);
          using Value = std::decay_t<decltype(value)>;
          const std::size_t names = setting.names.size();
          if constexpr (std::is_same_v<Value, std::string>) {
            if (setting.check) {  // a text of a given form: another one of that form
              value = value == "https://example.org/a/" ? "http://example.org/b"
                                                        : "https://example.org/a/";
              return;
            }
            if (names == 0) {
              value = "\n" + value + hostile;  // TOML drops a first line break
              return;
            }
            const auto at = std::find(setting.names.begin(), setting.names.end(), value);
            const std::size_t next =
                at == setting.names.end()
                    ? 0
                    : (static_cast<std::size_t>(at - setting.names.begin()) + 1) % names;
            value = std::string(setting.names[next]);
            if (setting.nameIndex) other.settings.*setting.nameIndex = static_cast<int>(next);
          } else if constexpr (std::is_same_v<Value, int>) {
            value = OtherNumber(value, setting.limits);
          } else if constexpr (std::is_same_v<Value, bool>) {
            value = !value;
          } else if constexpr (std::is_same_v<Value, PhotoOrder>) {
            value = static_cast<PhotoOrder>((static_cast<std::size_t>(value) + 1) % names);
          } else if constexpr (std::is_same_v<Value, std::vector<int>>) {
            std::vector<int> all;
            for (int n = setting.limits.minimum; n <= setting.limits.maximum; ++n) all.push_back(n);
            value = value.size() == 1 ? all : std::vector<int>{setting.limits.minimum};
          } else if constexpr (std::is_same_v<Value, std::vector<CopyFormat>>) {
            const std::vector<CopyFormat> all(std::begin(kCopyFormats), std::end(kCopyFormats));
            value = SettledFormats(value.size() == 1 ? all : std::vector<CopyFormat>{});
          } else if constexpr (std::is_same_v<decltype(field),
                                              std::vector<std::string> GallerySettings::*>) {
            value.push_back("b" + hostile + ".jpg");  // photos of the album, by name
          } else if constexpr (std::is_same_v<Value, PhotoTextMap>) {
            if (value.empty()) {
              value["a" + hostile + ".jpg"] = hostile;
            } else {
              value.erase(value.begin());
            }
          } else {
            static_assert(std::is_same_v<Value, std::vector<std::string>>,
                          "a setting of a new kind: say here how to vary it");
            const std::string key(setting.key);
            value.push_back(kFuzzGallery + "/sub/" + key + hostile + ".jpg");
            value.push_back(kFuzzGallery + "/" + key + hostile);
            value.push_back(outside + key + ".jpg");
          }
        },
        setting.field);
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
