#include "gallery/settings/settings_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <functional>
#include <span>
#include <sstream>
#include <type_traits>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/settings/setting_table.h"
#include "gallery/settings/toml_text.h"

namespace lumetry {
namespace {

// A settings file is a few hundred bytes; one far larger is not ours to read whole.
constexpr std::uint64_t kMaxSettingsBytes = 1 << 20;

// Windows editors may start a UTF-8 file with this mark. toml++ skips it and counts columns from
// after it; a save keeps it, with every other byte of the file as it was.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kHeading =
    "# The settings of this gallery, read and written by Lumetry (the desktop program and\n"
    "# lumetry-cli). A run with no options repeats the last one; the options a run is given are\n"
    "# saved here. Edit at will: comments and the order of the lines are kept when it is saved.\n";

// The text of a value as TOML writes it.
template <typename Value>
std::string Formatted(Value&& value) {
  std::ostringstream out;
  out << std::forward<Value>(value);
  return out.str();
}

// The value `text` holds as the value of a setting, when it is TOML.
std::optional<toml::table> ParsedValue(const std::string& text) {
  try {
    return toml::parse("value = " + text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The text of a string or a list of strings. toml++ writes some strings in a form that reads
// back as other text or not at all: ''' inside a string it writes between ''', a line break at
// the start of one it writes over many lines, which TOML drops. Those are written on one line
// between double quotes, with escapes, which holds any text.
template <typename Value>
std::string CheckedText(const Value& value) {
  const std::string text = Formatted(value);
  if (const auto back = ParsedValue(text)) {
    if (const auto* read = (*back)["value"].template as<Value>(); read && *read == value) {
      return text;
    }
  }
  constexpr auto kOneLine =
      toml::toml_formatter::default_flags &
      ~(toml::format_flags::allow_literal_strings | toml::format_flags::allow_multi_line_strings);
  return Formatted(toml::toml_formatter(value, kOneLine));
}

std::string NamesText(const std::vector<std::string>& names) {
  toml::array array;
  for (const std::string& name : names) array.push_back(name);
  return array.empty() ? "[]" : CheckedText(array);
}

std::string FormattedText(std::string_view text) {
  return CheckedText(toml::value<std::string>(std::string(text)));
}

// Where `path`, whose separator runs collapsed start with `prefix` (a collapsed folder path and a
// separator), goes on past the prefix.
std::size_t AfterPrefix(std::string_view path, std::string_view prefix) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < prefix.size() && at < path.size(); ++i) {
    if (!IsSeparator(prefix[i])) {
      ++at;
    } else if (i + 1 < prefix.size() && IsSeparator(prefix[i + 1])) {
      ++at;  // the first of the two that start a Windows network path
    } else {
      while (at < path.size() && IsSeparator(path[at])) ++at;
    }
  }
  return at;
}

// The turn list's entries as the file keeps them: inside the gallery folder, relative to it, the
// rest as written; elsewhere, as full paths.
std::vector<std::string> RelativeNames(const std::vector<std::string>& paths,
                                       const std::string& folder) {
  const std::string prefix = CollapseSeparatorRuns(folder + kSeparator);
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    names.push_back(CollapseSeparatorRuns(path).starts_with(prefix)
                        ? path.substr(AfterPrefix(path, prefix))
                        : path);
  }
  return names;
}

std::vector<std::string> FullPaths(const std::vector<std::string>& names,
                                   const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(IsAbsolutePath(name) ? name : folder + kSeparator + name);
  }
  return paths;
}

Error NotUtf8(const std::string& path, std::string_view key) {
  return Error{path, "not saved",
               std::string(key) + " holds text that is not UTF-8, which the file cannot keep"};
}

// One setting: its key, the text of its value, and how a value read from the file goes in.
struct Key {
  std::string_view name;
  std::function<std::string(const SavedSettings&, const std::string& folder)> text;
  // Takes the node into `saved`; returns what is wrong with it, or nothing.
  std::function<std::optional<std::string>(const toml::node&, SavedSettings&,
                                           const std::string& folder)>
      read;
};

// The whole number `node` holds, when it holds one. A float is not one, not even 3.0, and is
// never converted: toml++ would convert one far beyond any whole number's range, which C++ leaves
// undefined.
std::optional<std::int64_t> WholeNumber(const toml::node& node) {
  return node.value_exact<std::int64_t>();
}

std::optional<std::string> ReadNumber(const toml::node& node, int& into,
                                      const NumberLimits& limits) {
  const auto value = WholeNumber(node);
  if (!value || *value < limits.minimum || *value > limits.maximum) {
    return "must be a whole number from " + std::to_string(limits.minimum) + " to " +
           std::to_string(limits.maximum);
  }
  into = static_cast<int>(*value);
  return std::nullopt;
}

std::optional<std::string> ReadText(const toml::node& node, std::string& into) {
  if (!node.is_string()) return "must be text in quotes";
  into = *node.value<std::string>();
  return std::nullopt;
}

std::optional<std::string> ReadFlag(const toml::node& node, bool& into) {
  if (!node.is_boolean()) return "must be true or false";
  into = *node.value<bool>();
  return std::nullopt;
}

std::optional<std::string> ReadNames(const toml::node& node, std::vector<std::string>& into,
                                     const std::string& folder) {
  const toml::array* array = node.as_array();
  if (!array) return "must be a list of photo names in [ ]";
  std::vector<std::string> names;
  for (const toml::node& entry : *array) {
    if (!entry.is_string()) return "must be a list of photo names in quotes";
    names.push_back(*entry.value<std::string>());
  }
  into = FullPaths(names, folder);
  return std::nullopt;
}

std::optional<std::string> ReadDensities(const toml::node& node, std::vector<int>& into,
                                         const NumberLimits& limits) {
  const toml::array* array = node.as_array();
  std::vector<int> densities;
  for (std::size_t i = 0; array && i < array->size(); ++i) {
    const auto value = WholeNumber((*array)[i]);
    if (!value || *value < limits.minimum || *value > limits.maximum) {
      array = nullptr;
      break;
    }
    densities.push_back(static_cast<int>(*value));
  }
  if (!array) {
    return "must be a list of densities from " + std::to_string(limits.minimum) + " to " +
           std::to_string(limits.maximum) + ", as [1, 2]";
  }
  into = SettledDensities(densities);
  return std::nullopt;
}

std::optional<std::string> ReadFormats(const toml::node& node, std::vector<CopyFormat>& into) {
  const toml::array* array = node.as_array();
  std::vector<CopyFormat> formats;
  for (std::size_t i = 0; array && i < array->size(); ++i) {
    const auto name = (*array)[i].value<std::string>();
    const auto format = name ? FormatNamed(*name) : std::nullopt;
    if (!(*array)[i].is_string() || !format) {
      array = nullptr;
      break;
    }
    formats.push_back(*format);
  }
  if (!array) return "must be a list of formats among \"jpeg\", \"webp\" and \"avif\"";
  into = SettledFormats(formats);
  return std::nullopt;
}

// The text, or the place among `names`, of the name `node` holds, when it is one of them.
std::optional<std::string> ReadName(const toml::node& node, std::span<const std::string_view> names,
                                    std::size_t& at) {
  const auto name = node.value<std::string>();
  for (std::size_t i = 0; node.is_string() && i < names.size(); ++i) {
    if (names[i] != *name) continue;
    at = i;
    return std::nullopt;
  }
  std::string all;
  for (const std::string_view each : names) {
    if (!all.empty()) all += ", ";
    all += each;
  }
  return "must be one of " + all;
}

// The text of `setting`'s value in `saved`, as the file of the gallery in `folder` holds it.
std::string ValueText(const Setting& setting, const SavedSettings& saved,
                      const std::string& folder) {
  return std::visit(
      [&](auto field) -> std::string {
        const auto& value = ValueOf(saved, field);
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          return FormattedText(value);
        } else if constexpr (std::is_same_v<Value, int>) {
          return std::to_string(value);
        } else if constexpr (std::is_same_v<Value, bool>) {
          return value ? "true" : "false";
        } else if constexpr (std::is_same_v<Value, PhotoOrder>) {
          return FormattedText(setting.names[static_cast<std::size_t>(value)]);
        } else if constexpr (std::is_same_v<Value, std::vector<int>>) {
          toml::array array;
          for (const int number : value) array.push_back(number);
          return Formatted(array);
        } else if constexpr (std::is_same_v<Value, std::vector<CopyFormat>>) {
          toml::array array;
          for (const CopyFormat format : value) array.push_back(std::string(FormatName(format)));
          return Formatted(array);
        } else {
          return NamesText(RelativeNames(value, folder));
        }
      },
      setting.field);
}

// Takes the value `node` holds for `setting` into `saved`; says what is wrong with it, if anything.
std::optional<std::string> ReadValue(const Setting& setting, const toml::node& node,
                                     SavedSettings& saved, const std::string& folder) {
  return std::visit(
      [&](auto field) -> std::optional<std::string> {
        auto& value = ValueOf(saved, field);
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          if (setting.names.empty()) {
            if (auto wrong = ReadText(node, value)) return wrong;
            return setting.check ? setting.check(value) : std::nullopt;
          }
          std::size_t at = 0;
          if (auto wrong = ReadName(node, setting.names, at)) return wrong;
          value = std::string(setting.names[at]);
          if (setting.nameIndex) saved.settings.*setting.nameIndex = static_cast<int>(at);
          return std::nullopt;
        } else if constexpr (std::is_same_v<Value, int>) {
          return ReadNumber(node, value, setting.limits);
        } else if constexpr (std::is_same_v<Value, bool>) {
          return ReadFlag(node, value);
        } else if constexpr (std::is_same_v<Value, PhotoOrder>) {
          std::size_t at = 0;
          if (auto wrong = ReadName(node, setting.names, at)) return wrong;
          value = static_cast<PhotoOrder>(at);
          return std::nullopt;
        } else if constexpr (std::is_same_v<Value, std::vector<int>>) {
          return ReadDensities(node, value, setting.limits);
        } else if constexpr (std::is_same_v<Value, std::vector<CopyFormat>>) {
          return ReadFormats(node, value);
        } else {
          return ReadNames(node, value, folder);
        }
      },
      setting.field);
}

// The file's keys: its version, and then every setting.
const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> all = {
        {"version",
         [](const SavedSettings&, const std::string&) { return std::to_string(kSettingsVersion); },
         nullptr}};
    for (const Setting& setting : SettingTable()) {
      all.push_back(
          {setting.key,
           [&setting](const SavedSettings& saved, const std::string& folder) {
             return ValueText(setting, saved, folder);
           },
           [&setting](const toml::node& node, SavedSettings& saved, const std::string& folder) {
             return ReadValue(setting, node, saved, folder);
           }});
    }
    return all;
  }();
  return keys;
}

const Key* FindKey(std::string_view name) {
  for (const Key& key : Keys()) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// The version a file says it is, when it is one this version reads.
Status CheckVersion(const std::string& path, const toml::table& table) {
  const toml::node* version = table.get("version");
  if (!version) return {};  // a file written by hand may leave it out
  const auto number = WholeNumber(*version);
  if (!number || *number < 1) {
    return Error{path, "cannot be read",
                 LineOf(version->source()) + ": version must be a whole number from 1"};
  }
  if (*number > kSettingsVersion) {
    return Error{path, "cannot be read",
                 "it was written by a newer version of Lumetry (settings version " +
                     std::to_string(*number) + "; this one reads version " +
                     std::to_string(kSettingsVersion) + ")"};
  }
  return {};
}

Result<std::optional<std::string>> ReadSettingsText(const std::string& path) {
  if (!PathExists(path)) return std::optional<std::string>{};
  auto bytes = ReadRegularFile(path, kMaxSettingsBytes, "settings file");
  if (!bytes) return bytes.error();
  return std::optional<std::string>(std::in_place, bytes->begin(), bytes->end());
}

// The settings `text`, the file at `path` of the gallery in `folder`, says; the error names what
// is wrong with it.
Result<SavedSettings> SettingsFrom(const std::string& path, const std::string& folder,
                                   std::string_view text, const SavedSettings* base = nullptr,
                                   GivenSettings* named = nullptr) {
  auto table = Parse(path, text);
  if (!table) return table.error();
  if (Status version = CheckVersion(path, *table); !version) return version.error();

  SavedSettings saved;
  if (base) {
    saved = *base;
  } else {
    saved.settings = GallerySettings::StartValues();
  }
  saved.settings.sourceDirectory = folder;
  for (const auto& [name, node] : *table) {
    const Key* key = FindKey(name.str());
    if (!key) {
      return Error{
          path, "cannot be read",
          LineOf(name.source()) + ": no setting is called \"" + VisibleText(name.str()) + "\""};
    }
    if (!key->read) continue;
    if (auto wrong = key->read(node, saved, folder)) {
      return Error{path, "cannot be read",
                   LineOf(node.source()) + ": " + std::string(name.str()) + " " + *wrong};
    }
    if (named) named->push_back(FindSetting(name.str()));
  }
  return saved;
}

}  // namespace

std::string SettingsPath(const std::string& folder) {
  return CollapseSeparatorRuns(folder + kSeparator + std::string(kSettingsFileName));
}

Result<SavedSettings> SettingsFromText(const std::string& folder, std::string_view text,
                                       const SavedSettings* base) {
  return SettingsFrom(SettingsPath(folder), folder, text, base);
}

Result<std::optional<SavedSettings>> ReadSettingsFile(const std::string& folder,
                                                      const SavedSettings* base,
                                                      std::vector<const Setting*>* named) {
  const std::string path = SettingsPath(folder);
  auto text = ReadSettingsText(path);
  if (!text) return text.error();
  if (!*text) return std::optional<SavedSettings>{};
  auto saved = SettingsFrom(path, folder, **text, base, named);
  if (!saved) return saved.error();
  return std::optional<SavedSettings>(std::move(*saved));
}

namespace {

// The first setting of `saved` whose text is not UTF-8, which a TOML file cannot hold.
const Setting* NotUtf8Setting(const SavedSettings& saved) {
  for (const Setting& setting : SettingTable()) {
    const bool utf8 = std::visit(
        [&](auto field) {
          const auto& value = ValueOf(saved, field);
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::string>) {
            return IsValidUtf8(value);
          } else if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
            return std::all_of(value.begin(), value.end(),
                               [](const std::string& name) { return IsValidUtf8(name); });
          } else {
            return true;
          }
        },
        setting.field);
    if (!utf8) return &setting;
  }
  return nullptr;
}

// One key's value as a save writes it, and as a new gallery has it.
struct KeyText {
  const Key* key;
  std::string text;
  std::string startText;
};

// `previous`, the file as it is, with the values of `values` that changed rewritten where they
// stand and those it lacks added at its end.
Result<std::string> EditedText(const std::string& path, std::string_view previous,
                               const std::vector<KeyText>& values, const SavedSettings& saved,
                               const std::string& folder) {
  auto table = Parse(path, previous);
  if (!table) return table.error();
  // Values already there are replaced where they stand, the last first so that the earlier
  // places stay where they are; the others follow at the end.
  struct Edit {
    std::size_t from, to;
    const std::string* text;
  };
  std::vector<Edit> edits;
  std::string added;
  for (const KeyText& value : values) {
    const toml::node* node = table->get(value.key->name);
    if (!node) {
      // A setting the file leaves out has its start value; it is written only once it has
      // another, so that a short file written by hand stays short.
      if (value.text != value.startText)
        added += std::string(value.key->name) + " = " + value.text + "\n";
      continue;
    }
    // The same value, perhaps written another way ('x' for "x", 0x10 for 16, the formats in
    // another order), stays as written.
    if (value.key->read) {
      SavedSettings inFile = saved;
      if (!value.key->read(*node, inFile, folder) &&
          value.key->text(inFile, folder) == value.text) {
        continue;
      }
    } else if (Formatted(toml::node_view<const toml::node>(node)) == value.text) {
      continue;
    }
    edits.push_back({OffsetOf(previous, node->source().begin),
                     OffsetOf(previous, node->source().end), &value.text});
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.from > b.from; });
  std::string edited(previous);
  for (const Edit& edit : edits) edited.replace(edit.from, edit.to - edit.from, *edit.text);
  if (!added.empty()) {
    if (!edited.empty() && edited.back() != '\n') edited += '\n';
    edited += added;
  }
  return edited;
}

}  // namespace

Result<std::string> SettingsText(const SavedSettings& saved, const std::string& folder,
                                 std::string_view previous) {
  const std::string path = SettingsPath(folder);
  if (const Setting* notUtf8 = NotUtf8Setting(saved)) return NotUtf8(path, notUtf8->key);
  SavedSettings start;
  start.settings = GallerySettings::StartValues();
  std::vector<KeyText> values;
  for (const Key& key : Keys()) {
    values.push_back({&key, key.text(saved, folder), key.text(start, folder)});
  }
  // The edits are placed by toml++'s lines and columns, which start after the mark.
  std::string out;
  if (previous.starts_with(kByteOrderMark)) {
    out = kByteOrderMark;
    previous.remove_prefix(kByteOrderMark.size());
  }
  if (previous.empty()) {
    out += kHeading;
    for (const KeyText& value : values) {
      out += std::string(value.key->name) + " = " + value.text + "\n";
    }
    return out;
  }
  auto edited = EditedText(path, previous, values, saved, folder);
  if (!edited) return edited.error();
  return out + *edited;
}

Status WriteSettingsFile(const SavedSettings& saved) {
  const std::string folder = CollapseSeparatorRuns(saved.settings.sourceDirectory);
  const std::string path = SettingsPath(folder);
  auto previous = ReadSettingsText(path);
  if (!previous) return previous.error();
  if (*previous) {
    // A file we cannot read is somebody's work: it is named, never written over.
    if (auto read = SettingsFrom(path, folder, **previous); !read) return read.error();
  }
  auto text = SettingsText(saved, folder, previous->value_or(std::string()));
  if (!text) return text.error();
  if (*previous && **previous == *text) return {};
  // The file is the gallery's own: a link is neither written through, to a file that may be
  // anywhere, nor replaced by a file of ours, which would quietly undo what someone set up.
  FileInfo info;
  if (sys::StatLink(path, &info) == 0 && info.link()) {
    return Error{path, "not saved",
                 "it is a link, and the settings are written neither through it nor over it"};
  }
  return ReplaceFile(path, *text);
}

}  // namespace lumetry
