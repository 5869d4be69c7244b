/*
 * Turns a site's album names into the text of a list and back, reading a text that lacks the
 * current first line by the older backslash escapes.
 */
#include "gallery/store/album_list.h"

#include "base/line_codec.h"

namespace lumetry {
namespace {

// Lists of the version before start with the top album, an empty line, never with this.
constexpr std::string_view kListHeader = "lumetry-albums 2";

std::vector<std::string> AlbumsOfOldList(std::string_view text) {
  std::vector<std::string> albums;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      albums.push_back(std::move(line));
      line.clear();
    } else if (c == '\\' && i + 1 < text.size()) {
      // Takes the escaped byte too, so two backslashes and an n give a backslash and an n, not a
      // line end.
      line += text[++i] == 'n' ? '\n' : '\\';
    } else {
      line += c;
    }
  }
  // What follows the last line end is dropped, so a name cut short names no album.
  return albums;
}

}  // namespace

std::string AlbumListText(const std::vector<std::string>& albums) {
  std::string text(kListHeader);
  text += '\n';
  for (const std::string& album : albums) LineJoiner(text).Field(album).End();
  return text;
}

std::vector<std::string> AlbumsOfList(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || text.substr(0, end) != kListHeader) {
    return AlbumsOfOldList(text);
  }
  std::vector<std::string> albums;
  std::vector<std::string_view> fields;
  for (std::size_t at = end + 1; at < text.size();) {
    const std::size_t next = text.find('\n', at);
    if (next == std::string_view::npos) break;  // a line cut short
    SplitFields(text.substr(at, next - at), fields);
    // Moves on before the field check, whose `continue` would otherwise meet the same line
    // forever.
    at = next + 1;
    if (fields.size() != 1) continue;
    if (auto album = UnescapedField(fields[0])) albums.push_back(std::move(*album));
  }
  return albums;
}

}  // namespace lumetry
