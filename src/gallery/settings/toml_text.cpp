#include "gallery/settings/toml_text.h"

#include <algorithm>
#include <optional>
#include <string>

namespace lumetry {
namespace {

// toml++ builds and tears down its tables by recursion, so text that nests deeply enough would
// run it off the stack before it could say what is wrong. Its own limit counts inline tables
// and lists but not the parts of a dotted key ([a.b.c] or a.b.c = 1), each of which is a table.
// Settings nest two deep at most; text that nests deeper than this is refused before toml++
// reads it.
constexpr int kMaxNesting = 64;

// Where the string that starts at `text[at]` (a quote) ends: just after its closing quotes, or
// at the line's end for a one-line string left open, as TOML reads strings.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool escapes = quote == '"';
  const std::string three(3, quote);
  if (text.substr(at, 3) == three) {
    // Over many lines, to the first three quotes in a row and the quotes that follow them: the
    // text inside may end in one or two.
    for (std::size_t i = at + 3; i < text.size(); ++i) {
      if (escapes && text[i] == '\\') {
        ++i;
      } else if (text.substr(i, 3) == three) {
        while (i < text.size() && text[i] == quote) ++i;
        return i;
      }
    }
    return text.size();
  }
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (escapes && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    } else if (text[i] == '\n') {
      return i;
    }
  }
  return text.size();
}

// Where `text` first nests tables and lists deeper than kMaxNesting, outside its strings and
// comments: each part of a key, each table heading's part and each { or [ of a value is one
// level. Text past a mistake in the TOML may be counted wrong, but toml++ stops at the mistake.
std::optional<std::size_t> TooDeepAt(std::string_view text) {
  enum class Reading { kKey, kHeading, kValue } reading = Reading::kKey;
  struct Open {
    char bracket;
    int depth;  // of what is inside it
  };
  std::vector<Open> open;
  int headingDepth = 0;  // of the table the last [heading] named
  int depth = 1;         // of the key or value being read
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = StringEnd(text, i) - 1;
      continue;
    }
    if (c == '#') {
      i = text.find('\n', i);
      if (i == std::string_view::npos) break;
      --i;  // the line's end is read next
      continue;
    }
    const int before = depth;
    switch (c) {
      case '\n':
        if (open.empty()) {
          reading = Reading::kKey;
          depth = headingDepth + 1;
        }
        break;
      case '.':
        if (reading != Reading::kValue) ++depth;
        break;
      case '=':
        if (reading == Reading::kKey) reading = Reading::kValue;
        break;
      case '[':
        if (reading == Reading::kKey && open.empty()) {
          reading = Reading::kHeading;  // [table] or [[list of tables]]
          depth = 1;
        } else if (reading == Reading::kValue) {
          open.push_back({'[', ++depth});
        }
        break;
      case '{':
        if (reading == Reading::kValue) {
          open.push_back({'{', ++depth});
          ++depth;  // the first key inside
          reading = Reading::kKey;
        }
        break;
      case ',':
        if (!open.empty()) {
          const bool table = open.back().bracket == '{';
          depth = open.back().depth + (table ? 1 : 0);
          reading = table ? Reading::kKey : Reading::kValue;
        }
        break;
      case ']':
      case '}':
        if (reading == Reading::kHeading) {
          headingDepth = depth;
          reading = Reading::kValue;  // nothing more opens on the heading's line
        } else if (!open.empty()) {
          depth = open.back().depth - 1;
          open.pop_back();
          reading = Reading::kValue;
        }
        break;
      default:
        break;
    }
    if (depth > before && depth > kMaxNesting) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string LineOf(const toml::source_region& where) {
  return "line " + std::to_string(where.begin.line);
}

Result<toml::table> Parse(const std::string& path, std::string_view text) {
  if (const auto at = TooDeepAt(text)) {
    const auto line =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(*at), '\n') + 1;
    return Error{path, "cannot be read",
                 "line " + std::to_string(line) + ": tables and lists nest more than " +
                     std::to_string(kMaxNesting) + " deep, which no setting needs"};
  }
  try {
    return toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    return Error{path, "cannot be read",
                 LineOf(error.source()) + ": " + std::string(error.description())};
  }
}

}  // namespace lumetry
