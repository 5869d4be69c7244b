#include "gallery/site/navigation.h"

#include <algorithm>

#include "base/files.h"
#include "base/text.h"
#include "gallery/site/gallery_page.h"

namespace lumetry {
namespace {

// What names an album on the tiles and trails: its title, which its page has as its heading,
// else its folder's name.
page::AlbumLink AlbumName(const AlbumFolder& album, const PreparedRun& run) {
  page::AlbumLink link;
  if (!TrimWhitespace(run.settings.title).empty()) link.title = run.settings.title;
  link.name = album.name.empty() ? FolderName(run.place.photos) : album.name;
  return link;
}

// The album whose first photo stands for `index` on the tiles: its own first photo, else the
// first of the albums inside it that has one.
const AlbumFolder* CoverAlbum(const AlbumWalk& walk, std::size_t index) {
  const AlbumFolder& album = walk.albums[index];
  if (!album.photos.empty()) return &album;
  for (std::size_t child : album.children) {
    if (const AlbumFolder* cover = CoverAlbum(walk, child)) return cover;
  }
  return nullptr;
}

// The path from album `from` down to `to`, which is inside it, '/' between the names.
std::string PathBelow(const AlbumFolder& from, const AlbumFolder& to) {
  std::string_view path = to.path;
  if (!from.path.empty()) path.remove_prefix(from.path.size() + 1);
  return std::string(path);
}

}  // namespace

void NoteEarliestTaken(const AlbumWalk& walk, const std::vector<std::size_t>& group,
                       std::span<const AlbumState> albums,
                       std::vector<std::optional<TakenTime>>& earliest) {
  // The walk lists a folder before the folders inside it: from the last, the insides are known.
  for (auto at = group.rbegin(); at != group.rend(); ++at) {
    const std::size_t i = *at;
    for (const PhotoTexts& texts : *albums[i].texts) {
      const TakenTime time{texts.sortSeconds, texts.sortNanos};
      if (!earliest[i] || time < *earliest[i]) earliest[i] = time;
    }
    for (const std::size_t child : walk.albums[i].children) {
      if (earliest[child] && (!earliest[i] || *earliest[child] < *earliest[i])) {
        earliest[i] = earliest[child];
      }
    }
  }
}

page::AlbumNavigation NavigationOf(const AlbumWalk& walk, std::size_t index,
                                   std::span<const AlbumState> albums,
                                   const std::vector<std::optional<TakenTime>>& earliest) {
  page::AlbumNavigation navigation;
  const AlbumFolder& album = walk.albums[index];
  navigation.here = AlbumName(album, *albums[index].run);
  // The albums above, nearest first: a long trail keeps the top and those nearest this album.
  std::vector<std::size_t> above;
  for (std::ptrdiff_t up = album.parent; up >= 0; up = walk.albums[up].parent) {
    above.push_back(static_cast<std::size_t>(up));
  }
  const std::size_t shown = std::min(above.size(), page::kTrailLinks);
  navigation.trailLeftOut = static_cast<int>(above.size() - shown);
  std::string href;
  for (std::size_t up = 0; up < above.size(); ++up) {
    href += "../";
    if (up + 1 >= shown && up + 1 < above.size()) continue;  // left out, but for the top
    page::AlbumLink link = AlbumName(walk.albums[above[up]], *albums[above[up]].run);
    link.href = href + "index.html";
    navigation.trail.push_back(std::move(link));
  }
  std::reverse(navigation.trail.begin(), navigation.trail.end());
  // By name as walked, or by when their photos were taken, the same way as the photos.
  std::vector<std::size_t> children = album.children;
  const PhotoOrder order = albums[index].run->settings.order;
  if (order != PhotoOrder::kName && earliest.size() == walk.albums.size()) {
    std::stable_sort(children.begin(), children.end(), [&](std::size_t a, std::size_t b) {
      if (!earliest[a] || !earliest[b]) return earliest[a].has_value() && !earliest[b];
      return order == PhotoOrder::kDate ? *earliest[a] < *earliest[b] : *earliest[b] < *earliest[a];
    });
  }
  for (const std::size_t child : children) {
    const AlbumFolder& inside = walk.albums[child];
    page::AlbumLink link = AlbumName(inside, *albums[child].run);
    link.href = page::LinkForPath(inside.name) + "/index.html";
    link.photoCount = inside.photoCount;
    // The days its photos and those of the albums inside it were taken.
    for (std::vector<std::size_t> left = {child}; !left.empty();) {
      const std::size_t at = left.back();
      left.pop_back();
      if (albums[at].texts) WidenTakenDays(*albums[at].texts, link.firstTaken, link.lastTaken);
      left.insert(left.end(), walk.albums[at].children.begin(), walk.albums[at].children.end());
    }
    // The album's own choice of cover, when it is one of its photos; else its first photo, or
    // the first of the albums inside it.
    const std::vector<std::string>& own = inside.photos;
    const std::string& chosen = albums[child].run->settings.cover;
    const bool hasChosen =
        !chosen.empty() && std::find(own.begin(), own.end(), chosen) != own.end();
    if (const AlbumFolder* cover = hasChosen ? &inside : CoverAlbum(walk, child)) {
      const std::string& photo = hasChosen ? chosen : cover->photos.front();
      const std::string coverFolder = albums[0].run->place.folder + kSeparator + cover->path;
      const AlbumState& coverAlbum = albums[static_cast<std::size_t>(cover - walk.albums.data())];
      const std::vector<std::string>& coverNames = coverAlbum.run->names;
      const auto at = std::find(coverNames.begin(), coverNames.end(), photo);
      if (const auto size = coverAlbum.sizes->Of(
              static_cast<std::size_t>(at - coverNames.begin()), CopyKind::kSmall,
              CopyPath(PlaceOf(coverFolder).folder, CopyKind::kSmall, photo))) {
        link.cover = page::LinkForPath(PathBelow(album, *cover)) + "/small/" +
                     page::EncodeNameForLink(photo);
        link.coverWidth = size->first;
        link.coverHeight = size->second;
      }
    }
    navigation.albums.push_back(std::move(link));
  }
  return navigation;
}

}  // namespace lumetry
