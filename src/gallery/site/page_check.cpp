/*
 * Walks a page's text once, front to back, and collects a problem for each broken link, repeated
 * id or wrongly described picture. CheckPage finds each '<', ReadTag turns what follows into a
 * Tag, and PageChecker tests that tag before the walk goes on. A link passes LeadsElsewhere first,
 * then LinkedPath, and only then is the file looked for on disk. The checker gathers the ids and
 * problems of the whole page, so each page needs a checker of its own.
 */
#include "gallery/site/page_check.h"

#include <map>
#include <optional>
#include <set>

#include "base/system_calls.h"
#include "base/text.h"
#include "imaging/image.h"

namespace lumetry {
namespace {

struct Tag {
  std::string name;                           // lower case
  std::map<std::string, std::string> values;  // attribute names in lower case, values decoded
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The character references a page of ours can hold in an attribute.
std::string DecodeReferences(std::string_view value) {
  static const std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  // One pass, and what was decoded is not read again: "&amp;lt;" becomes "&lt;", not "<". An '&'
  // that starts none of the five is kept as it stands.
  for (std::size_t i = 0; i < value.size();) {
    bool replaced = false;
    for (const auto& [reference, c] : kNamed) {
      if (value.substr(i, reference.size()) == reference) {
        out += c;
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += value[i++];
  }
  return out;
}

// Reads the tag that starts at `at` (just after its '<'); returns where the tag ends.
std::size_t ReadTag(std::string_view page, std::size_t at, Tag& tag) {
  std::size_t i = at;
  while (i < page.size() && !IsSpace(page[i]) && page[i] != '>' && page[i] != '/') {
    tag.name += ToLowerAscii(page[i++]);
  }
  // Each turn moves on: the character is a blank or '/' and is skipped, goes into the name, or is
  // an '=' stepped over below. A '/' parts attributes as a blank does, so "<img ... />" yields no
  // attribute for it.
  while (i < page.size() && page[i] != '>') {
    if (IsSpace(page[i]) || page[i] == '/') {
      ++i;
      continue;
    }
    std::string name;
    while (i < page.size() && !IsSpace(page[i]) && page[i] != '=' && page[i] != '>' &&
           page[i] != '/') {
      name += ToLowerAscii(page[i++]);
    }
    while (i < page.size() && IsSpace(page[i])) ++i;
    std::string value;
    // An attribute without '=' keeps an empty value but is still entered, so a bare alt counts as
    // present.
    if (i < page.size() && page[i] == '=') {
      ++i;
      while (i < page.size() && IsSpace(page[i])) ++i;
      if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
        const char quote = page[i++];
        // A '>' between quotes does not end the tag. Without a closing quote the value takes the
        // rest of the page, and the walk ends there.
        const std::size_t end = page.find(quote, i);
        const std::size_t stop = end == std::string_view::npos ? page.size() : end;
        value = DecodeReferences(page.substr(i, stop - i));
        i = end == std::string_view::npos ? page.size() : end + 1;
      } else {
        // A '/' belongs to an unquoted value, so src=small/a.jpg is read whole.
        const std::size_t start = i;
        while (i < page.size() && !IsSpace(page[i]) && page[i] != '>') ++i;
        value = DecodeReferences(page.substr(start, i - start));
      }
    }
    // emplace keeps the first of two attributes of the same name, as browsers do. A stray '='
    // gives an empty name, which is dropped.
    if (!name.empty()) tag.values.emplace(std::move(name), std::move(value));
  }
  return i;
}

// True for a link that does not name a file of the gallery: one with a scheme, one to another
// host, or one within the page.
bool LeadsElsewhere(std::string_view link) {
  if (link.empty() || link.front() == '#' || link.substr(0, 2) == "//") return true;
  // A ':' marks a scheme only before the first '/', '?' or '#': "mailto:x" leads elsewhere,
  // "small/a:b.jpg" does not.
  for (const char c : link) {
    if (c == ':') return true;
    if (c == '/' || c == '?' || c == '#') return false;
  }
  return false;
}

// The path a relative link names inside the gallery folder, or nothing when it leads out of it,
// or further up than `levelsUp` folders above it.
std::optional<std::string> LinkedPath(std::string_view link, int levelsUp) {
  // Cut before the escapes are decoded, so that an escaped mark stays in the name: "a%23b.jpg"
  // names the file "a#b.jpg".
  link = link.substr(0, link.find_first_of("?#"));
  if (!link.empty() && link.front() == '/') return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < link.size(); ++i) {
    // A '%' without two hex digits after it is kept as a plain character.
    if (link[i] == '%' && i + 2 < link.size() && HexDigitValue(link[i + 1]) >= 0 &&
        HexDigitValue(link[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigitValue(link[i + 1]) * 16 + HexDigitValue(link[i + 2]));
      i += 2;
    } else {
      decoded += link[i];
    }
  }
  std::vector<std::string> parts;
  int up = 0;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    const std::size_t slash = decoded.find('/', start);
    const std::string part =
        decoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Split after decoding, so an escaped ".." counts too. It first takes back a folder the link
    // itself entered, and only then climbs. With levelsUp 1, "../b/../c.jpg" gives "../c.jpg",
    // while "../../c.jpg" climbs twice and gives nothing.
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (++up > levelsUp) {
        return std::nullopt;
      }
    } else if (!part.empty() && part != ".") {
      // A zero byte would end the path early in a system call, and another file would be looked
      // at.
      if (part.find('\0') != std::string::npos) return std::nullopt;
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string path;
  for (int i = 0; i < up; ++i) path += "../";
  for (const std::string& part : parts)
    path += (path.empty() || path.back() == '/' ? "" : "/") + part;
  return path;
}

bool IsRegularFile(const std::string& path) {
  FileInfo st;
  return sys::Stat(path, &st) == 0 && st.regular();
}

// The size of the picture at `path`: from a JPEG's header, else from a decode.
std::optional<std::pair<int, int>> PictureSize(const std::string& path) {
  if (auto size = imaging::ReadJpegSize(path)) return *size;
  imaging::LoadOptions options;
  options.minReducedWidth = 1;
  options.minReducedHeight = 1;
  auto image = imaging::LoadImage(path, options);
  if (!image) return std::nullopt;
  // The decoded image may be smaller than its source, so the source's size is preferred where it
  // is known.
  return std::pair{image->sourceWidth > 0 ? image->sourceWidth : image->width,
                   image->sourceHeight > 0 ? image->sourceHeight : image->height};
}

class PageChecker {
 public:
  PageChecker(const std::string& folder, int levelsUp, std::string_view pageName)
      : folder_(folder), levelsUp_(levelsUp), pageName_(pageName) {}

  void Check(const Tag& tag) {
    for (const char* attribute : {"href", "src"}) {
      if (const auto found = tag.values.find(attribute); found != tag.values.end()) {
        CheckLink(attribute, found->second);
      }
    }
    // Candidate lists: each address before its blank and descriptor, the candidates parted by a
    // comma and a blank, as ours are (a comma in a name of ours is escaped; one inside an
    // address of somebody else's, as in a data: address, is followed by no blank).
    for (const auto& [name, value] : tag.values) {
      // Takes in srcset itself and names such as data-srcset.
      if (name != "srcset" && !name.ends_with("-srcset")) continue;
      std::size_t start = 0;
      while (start < value.size()) {
        std::size_t end = value.find(", ", start);
        if (end == std::string::npos) end = value.size();
        const std::string candidate(
            TrimWhitespace(std::string_view(value).substr(start, end - start)));
        const std::string link = candidate.substr(0, candidate.find(' '));
        if (link.empty()) {
          Problem("an empty candidate in " + name);
        } else {
          CheckLink(name, link);
        }
        // Steps over the comma only; the blank after it is trimmed from the next candidate. "a.jpg
        // 1x, b.jpg 2x" thus gives the links "a.jpg" and "b.jpg".
        start = end + 1;
      }
    }
    if (const auto id = tag.values.find("id"); id != tag.values.end()) {
      // Each use after the first is a problem: an id used three times gives two.
      if (!ids_.insert(id->second).second) {
        Problem("the id \"" + id->second + "\" is used more than once");
      }
    }
    if (tag.name == "img") CheckImage(tag);
  }

  std::vector<Error> problems;

 private:
  void Problem(std::string cause) { problems.push_back(Error{pageName_, "", std::move(cause)}); }

  void CheckLink(std::string_view attribute, const std::string& link) {
    if (LeadsElsewhere(link)) return;
    const auto path = LinkedPath(link, levelsUp_);
    if (!path) {
      // An empty path, as from "./" or "?x", names the folder itself and so is no file.
      Problem(link + " (" + std::string(attribute) + ") leads out of the gallery folder");
    } else if (path->empty() || !IsRegularFile(folder_ + kSeparator + *path)) {
      Problem(link + " (" + std::string(attribute) + ") is not a file in the gallery folder");
    }
  }

  void CheckImage(const Tag& tag) {
    const auto src = tag.values.find("src");
    const std::string what = src == tag.values.end() ? "an <img>" : "the <img> of " + src->second;
    // Only presence counts here, so alt="" passes. This comes before the returns below, so that
    // pictures from elsewhere are held to it too.
    for (const char* attribute : {"alt", "width", "height"}) {
      if (!tag.values.count(attribute)) Problem(what + " has no " + attribute);
    }
    if (src == tag.values.end() || LeadsElsewhere(src->second)) return;
    const auto path = LinkedPath(src->second, levelsUp_);
    if (!path || path->empty()) return;  // named by CheckLink
    const std::string file = folder_ + kSeparator + *path;
    if (!IsRegularFile(file)) return;
    const auto width = tag.values.find("width");
    const auto height = tag.values.find("height");
    // Already reported as missing above.
    if (width == tag.values.end() || height == tag.values.end()) return;
    const auto size = PictureSize(file);
    if (!size) {
      Problem(what + ": the picture cannot be read");
      return;
    }
    const std::string own = std::to_string(size->first) + " x " + std::to_string(size->second);
    // Compared as text, so "400px" does not match 400. A page saying 400 x 300 for a picture of
    // 400 x 267 gets one problem, naming both sizes.
    if (width->second + " x " + height->second != own) {
      Problem(what + " says " + width->second + " x " + height->second + ", the picture is " + own);
    }
  }

  std::string folder_;
  int levelsUp_;
  std::string pageName_;
  std::set<std::string> ids_;
};

}  // namespace

std::vector<Error> CheckPage(const std::string& folder, std::string_view page, int levelsUp,
                             std::string_view pageName) {
  PageChecker checker(folder, levelsUp, pageName);
  std::size_t i = 0;
  while ((i = page.find('<', i)) != std::string_view::npos) {
    if (page.substr(i, 4) == "<!--") {
      const std::size_t end = page.find("-->", i + 4);
      // A comment that is never closed hides the rest of the page.
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    Tag tag;
    i = ReadTag(page, i + 1, tag);
    // A closing tag has an empty name, since ReadTag ends the name at its '/'. Names starting with
    // '!' are declarations such as the doctype.
    if (tag.name.empty() || tag.name.front() == '!') continue;
    checker.Check(tag);
    if (tag.name == "script" || tag.name == "style") {
      // Their content is not markup: skip to the closing tag, whatever case it is in.
      const std::string close = "</" + tag.name;
      std::size_t end = i;
      for (; end < page.size(); ++end) {
        if (page[end] != '<') continue;
        std::string head;
        for (std::size_t k = 0; k < close.size() && end + k < page.size(); ++k) {
          head += ToLowerAscii(page[end + k]);
        }
        if (head == close) break;
      }
      // Stands at the closing tag's '<', which the next turn reads and passes over. Without a
      // closing tag it is the page's end, and the walk stops.
      i = end;
    }
  }
  // A member of a local object is not moved on return by itself; without std::move the list would
  // be copied.
  return std::move(checker.problems);
}

}  // namespace lumetry
