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
  // A table of photo texts, which the file keeps under a heading of its own after the settings.
  PhotoTextMap GallerySettings::*table = nullptr;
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

std::optional<std::string> ReadPhotoNames(const toml::node& node, std::vector<std::string>& into) {
  const toml::array* array = node.as_array();
  if (!array) return "must be a list of photo names in [ ]";
  std::vector<std::string> names;
  for (const toml::node& entry : *array) {
    if (!entry.is_string()) return "must be a list of photo names in quotes";
    names.push_back(*entry.value<std::string>());
  }
  into = std::move(names);
  return std::nullopt;
}

std::optional<std::string> ReadPhotoTexts(const toml::node& node, PhotoTextMap& into) {
  const toml::table* table = node.as_table();
  if (!table) return "must be a table of photo names, each with its text in quotes";
  PhotoTextMap texts;
  for (const auto& [name, text] : *table) {
    if (!text.is_string()) {
      return "must give each photo its text in quotes (\"" + VisibleText(name.str()) +
             "\" does not)";
    }
    texts.emplace(std::string(name.str()), *text.value<std::string>());
  }
  into = std::move(texts);
  return std::nullopt;
}

// A photo name as a key of a table: always in double quotes, on one line, with escapes.
std::string PhotoKey(std::string_view name) {
  constexpr auto kOneLine =
      toml::toml_formatter::default_flags &
      ~(toml::format_flags::allow_literal_strings | toml::format_flags::allow_multi_line_strings);
  return Formatted(toml::toml_formatter(toml::value<std::string>(std::string(name)), kOneLine));
}

// A table of photo texts as a value on one line: { "a.jpg" = 'Dawn', ... }.
std::string InlineTableText(const PhotoTextMap& texts) {
  if (texts.empty()) return "{}";
  std::string text = "{ ";
  for (const auto& [name, said] : texts) {
    if (text.size() > 2) text += ", ";
    text += PhotoKey(name) + " = " + FormattedText(said);
  }
  return text + " }";
}

// A table of photo texts under its own heading, one photo a line.
std::string SectionText(std::string_view key, const PhotoTextMap& texts) {
  std::string text = "[" + std::string(key) + "]\n";
  for (const auto& [name, said] : texts)
    text += PhotoKey(name) + " = " + FormattedText(said) + "\n";
  return text;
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
        } else if constexpr (std::is_same_v<Value, PhotoTextMap>) {
          return InlineTableText(value);
        } else if constexpr (std::is_same_v<decltype(field),
                                            std::vector<std::string> RotationLists::*>) {
          return NamesText(RelativeNames(value, folder));
        } else {
          return NamesText(value);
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
        } else if constexpr (std::is_same_v<Value, PhotoTextMap>) {
          return ReadPhotoTexts(node, value);
        } else if constexpr (std::is_same_v<decltype(field),
                                            std::vector<std::string> RotationLists::*>) {
          return ReadNames(node, value, folder);
        } else {
          return ReadPhotoNames(node, value);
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
      const auto* table = std::get_if<PhotoTextMap GallerySettings::*>(&setting.field);
      all.push_back(
          {setting.key,
           [&setting](const SavedSettings& saved, const std::string& folder) {
             return ValueText(setting, saved, folder);
           },
           [&setting](const toml::node& node, SavedSettings& saved, const std::string& folder) {
             return ReadValue(setting, node, saved, folder);
           },
           table ? *table : nullptr});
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
          } else if constexpr (std::is_same_v<Value, PhotoTextMap>) {
            return std::all_of(value.begin(), value.end(), [](const auto& entry) {
              return IsValidUtf8(entry.first) && IsValidUtf8(entry.second);
            });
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

// A change to the file's text: the bytes from..to replaced by `text`. Edits are applied from the
// end, so that the earlier places stay where they are; two at one place go in the order made.
struct Edit {
  std::size_t from, to;
  std::string text;
  std::size_t made = 0;
};

// Where each line of `text` starts, by which the places toml++ gives (lines from 1, columns in
// characters) become offsets into the text at once.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }
  // The start of line `line` (from 1).
  std::size_t Start(std::uint32_t line) const {
    return line >= 1 && line <= starts_.size() ? starts_[line - 1] : text_.size();
  }
  // Just past the line end of the line `at` is on; the text's end for its last line.
  std::size_t PastEnd(const toml::source_position& at) const {
    const std::size_t next = at.line;  // the index of the line after it
    return next < starts_.size() ? starts_[next] : text_.size();
  }
  std::size_t Offset(const toml::source_position& at) const {
    std::size_t offset = Start(at.line);
    for (std::uint32_t column = 1; column < at.column && offset < text_.size(); ++column) {
      ++offset;
      while (offset < text_.size() && (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80) {
        ++offset;
      }
    }
    return offset;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// Whether `node`, a table of the file, is one under a [heading] rather than of dotted keys
// (titles."a.jpg" = ...) or inline ({ ... }).
bool UnderHeading(const toml::node& node, std::string_view text, const Lines& lines) {
  const toml::table* table = node.as_table();
  if (!table || table->is_inline()) return false;
  const std::size_t at = lines.Offset(node.source().begin);
  return at < text.size() && text[at] == '[';
}

// The edits that bring the table `key` of the file (`node`, null where it has none) to `texts`,
// photo by photo: an entry kept as it is stays as written, with its comments; one that changed
// has its text replaced; one that went goes with its line; new ones follow the last. A file
// without the table gets it at its end, under its heading.
void TableEdits(std::string_view key, const toml::node* node, const PhotoTextMap& texts,
                std::string_view previous, const Lines& lines, std::vector<Edit>& edits) {
  if (!node) {
    if (texts.empty()) return;
    std::string section = previous.ends_with('\n') ? "\n" : "\n\n";
    edits.push_back({previous.size(), previous.size(), section + SectionText(key, texts)});
    return;
  }
  const toml::table* table = node->as_table();
  if (!table || table->is_inline()) {
    PhotoTextMap inFile;
    if (node->is_table() && !ReadPhotoTexts(*node, inFile) && inFile == texts) return;
    edits.push_back({lines.Offset(node->source().begin), lines.Offset(node->source().end),
                     InlineTableText(texts)});
    return;
  }
  const bool headed = UnderHeading(*node, previous, lines);
  std::size_t after = headed ? lines.PastEnd(node->source().end) : 0;
  bool lastKept = true;  // the line new entries follow stays
  for (const auto& [name, value] : *table) {
    const auto now = texts.find(std::string(name.str()));
    if (const std::size_t end = lines.PastEnd(value.source().end); end > after) {
      after = end;
      lastKept = now != texts.end();
    }
    if (now == texts.end()) {
      edits.push_back(
          {lines.Start(name.source().begin.line), lines.PastEnd(value.source().end), ""});
    } else if (value.value<std::string>() != now->second) {
      edits.push_back({lines.Offset(value.source().begin), lines.Offset(value.source().end),
                       FormattedText(now->second)});
    }
  }
  std::string added;
  for (const auto& [name, text] : texts) {
    if (table->contains(name)) continue;
    added += (headed ? "" : std::string(key) + ".") + PhotoKey(name) + " = " + FormattedText(text) +
             "\n";
  }
  if (added.empty()) return;
  if (after == previous.size() && lastKept && !previous.ends_with('\n')) added.insert(0, "\n");
  edits.push_back({after, after, std::move(added)});
}

// `previous`, the file as it is, with the values of `values` that changed rewritten where they
// stand and those it lacks added after its last setting, before any table under a heading; the
// tables of photo texts edited photo by photo.
Result<std::string> EditedText(const std::string& path, std::string_view previous,
                               const std::vector<KeyText>& values, const SavedSettings& saved,
                               const std::string& folder) {
  auto table = Parse(path, previous);
  if (!table) return table.error();
  const Lines lines(previous);
  std::vector<Edit> edits;
  // Settings the file lacks go at its end; but a key after a [heading] would be the table's,
  // so with a table under a heading, after the last setting before it.
  std::optional<std::size_t> heading;
  for (const auto& [name, node] : *table) {
    if (!UnderHeading(node, previous, lines)) continue;
    const std::size_t at = lines.Start(node.source().begin.line);
    heading = heading ? std::min(*heading, at) : at;
  }
  std::size_t end = previous.size();
  if (heading) {
    end = 0;
    for (const auto& [name, node] : *table) {
      if (UnderHeading(node, previous, lines)) continue;
      if (const toml::table* dotted = node.as_table(); dotted && !dotted->is_inline()) {
        for (const auto& [photo, text] : *dotted)
          end = std::max(end, lines.PastEnd(text.source().end));
      } else {
        end = std::max(end, lines.PastEnd(node.source().end));
      }
    }
    if (end > *heading || end == 0) end = *heading;
  }
  std::string added;
  std::vector<Edit> tableEdits;  // after the settings added, where both go at the end
  for (const KeyText& value : values) {
    const toml::node* node = table->get(value.key->name);
    if (value.key->table) {
      TableEdits(value.key->name, node, saved.settings.*value.key->table, previous, lines,
                 tableEdits);
      continue;
    }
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
    edits.push_back(
        {lines.Offset(node->source().begin), lines.Offset(node->source().end), value.text});
  }
  if (!added.empty()) {
    if (end == previous.size() && !previous.empty() && !previous.ends_with('\n')) {
      added.insert(0, "\n");
    }
    edits.push_back({end, end, std::move(added)});
  }
  edits.insert(edits.end(), tableEdits.begin(), tableEdits.end());
  for (std::size_t i = 0; i < edits.size(); ++i) edits[i].made = i;
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.from != b.from ? a.from > b.from : a.made > b.made;
  });
  std::string edited(previous);
  for (const Edit& edit : edits) edited.replace(edit.from, edit.to - edit.from, edit.text);
  return edited;
}

// The file's text for `saved`, edited into `previous`; a new file starts with `heading`.
Result<std::string> TextFor(const SavedSettings& saved, const std::string& folder,
                            std::string_view previous, std::string_view heading) {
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
  if (previous.empty() && heading == kHeading) {
    out += kHeading;
    for (const KeyText& value : values) {
      if (!value.key->table) out += std::string(value.key->name) + " = " + value.text + "\n";
    }
    for (const KeyText& value : values) {
      if (!value.key->table) continue;
      const PhotoTextMap& texts = saved.settings.*value.key->table;
      if (!texts.empty()) out += "\n" + SectionText(value.key->name, texts);
    }
    return out;
  }
  auto edited = EditedText(path, previous.empty() ? heading : previous, values, saved, folder);
  if (!edited) return edited.error();
  return out + *edited;
}

// Puts `text` in place of the settings file at `path`, which held `previous` (nothing: there
// was none).
Status PlaceText(const std::string& path, const std::optional<std::string>& previous,
                 const std::string& text) {
  if (previous && *previous == text) return {};
  // The file is the gallery's own: a link is neither written through, to a file that may be
  // anywhere, nor replaced by a file of ours, which would quietly undo what someone set up.
  FileInfo info;
  if (sys::StatLink(path, &info) == 0 && info.link()) {
    return Error{path, "not saved",
                 "it is a link, and the settings are written neither through it nor over it"};
  }
  return ReplaceFile(path, text);
}

constexpr std::string_view kAlbumHeading =
    "# The settings of this album, read and written by Lumetry: what is its own in the gallery\n"
    "# of the folder tree it is in (its title, description and cover, the photos left out and\n"
    "# the photos' titles and captions) and its turn lists, which add to those above it.\n";

}  // namespace

Result<std::string> SettingsText(const SavedSettings& saved, const std::string& folder,
                                 std::string_view previous) {
  return TextFor(saved, folder, previous, kHeading);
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
  return PlaceText(path, *previous, *text);
}

Status WriteAlbumSettingsFile(const SavedSettings& own) {
  const std::string folder = CollapseSeparatorRuns(own.settings.sourceDirectory);
  const std::string path = SettingsPath(folder);
  auto previous = ReadSettingsText(path);
  if (!previous) return previous.error();
  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  if (*previous) {
    auto read = SettingsFrom(path, folder, **previous);
    if (!read) return read.error();
    saved = std::move(*read);
  }
  for (const Setting& setting : SettingTable()) {
    if (setting.album == AlbumShare::kInherited) continue;
    std::visit([&](auto field) { ValueOf(saved, field) = ValueOf(own, field); }, setting.field);
  }
  auto text = TextFor(saved, folder, previous->value_or(std::string()), kAlbumHeading);
  if (!text) return text.error();
  // An album with nothing of its own needs no file.
  if (!*previous && *text == kAlbumHeading) return {};
  return PlaceText(path, *previous, *text);
}

}  // namespace lumetry
