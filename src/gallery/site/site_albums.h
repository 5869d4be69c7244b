// The albums of a site built apart from its photos' tree, kept from one run to the next: the
// list of them it writes, and what a prune removes of an album whose photo folder is gone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gallery/source/album_walk.h"

namespace lumetry {

// What goes into an album's folder of a site, as the refusal of a folder that is not the site's
// own names it.
inline constexpr std::string_view kAlbumFiles = "the albums' files";

// Writes the list of the site's albums (kAlbumListName), each by its folder relative to the site.
void WriteAlbumList(const std::string& site, const std::vector<std::string>& albums,
                    std::vector<Error>& problems);

// The albums of the site's last run that this walk did not find, but for those below a folder
// the walk could not read, which may well still be there. One that is not the site's own
// folder (a line of the list that leads out of the site, a folder that became a link) is left
// alone and named in `refused`: what a prune removes is named by the album's record, which
// would then be somebody else's.
std::vector<std::string> GoneAlbums(const std::string& site, const AlbumWalk& walk,
                                    const std::string& photos, std::vector<Error>& refused);

// Removes what the site holds of an album whose photo folder is gone: the copies its record
// says we made and that are still as we made them, the photos placed beside its pages, its pages
// and its record. What else is there (the viewer's files, a file of somebody else's) stays, and
// so does the folder.
void RemoveGoneAlbum(const std::string& album, std::vector<Error>& problems);

}  // namespace lumetry
