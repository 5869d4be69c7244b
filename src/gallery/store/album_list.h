// The list of albums a site built apart from its photos keeps (kAlbumListName): the albums its
// last run made, so that a later run knows which of the site's folders are albums whose photo
// folder is gone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumetry {

// The list's text: a first line naming it, then one album a line, its folder relative to the
// site ("" for the top, "2024/Paris"), as base/line_codec.h writes a field.
std::string AlbumListText(const std::vector<std::string>& albums);

// The albums a list's text names, in its order. A list of the version before, one album a line
// with backslashes and line ends escaped by a backslash and no first line, is read as well, so
// that the albums it names are still known to the run that writes it anew. A line that cannot be
// read names no album.
std::vector<std::string> AlbumsOfList(std::string_view text);

}  // namespace lumetry
