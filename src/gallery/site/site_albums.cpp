/*
 * Finds the albums of a site's last run that the current walk no longer has, and clears their
 * folders. GoneAlbums reads the list that WriteAlbumList replaces, so it has to run before the new
 * list is written, or the gone albums are forgotten. It returns paths relative to the site, while
 * RemoveGoneAlbum opens files under the path it is given and so needs the site's folder put in
 * front. Failures are appended to the caller's vector and the work goes on.
 */
#include "gallery/site/site_albums.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/plan/copy_plan.h"
#include "gallery/site/gallery_page.h"
#include "gallery/site/originals.h"
#include "gallery/store/album_list.h"
#include "gallery/store/own_files.h"
#include "gallery/store/photo_texts.h"

namespace lumetry {
namespace {

// The album list of a site (kAlbumListName), as album_list.h reads and writes it.
std::vector<std::string> ReadAlbumList(const std::string& site) {
  // Reads at most 64 MiB. When no bytes come back the list counts as empty, so no album is
  // reported gone and nothing gets pruned.
  auto bytes = ReadRegularFile(site + kSeparator + std::string(kAlbumListName), 64 << 20, "list");
  if (!bytes) return {};
  return AlbumsOfList(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

void WriteAlbumList(const std::string& site, const std::vector<std::string>& albums,
                    std::vector<Error>& problems) {
  if (Status written =
          ReplaceFile(site + kSeparator + std::string(kAlbumListName), AlbumListText(albums));
      !written) {
    problems.push_back(written.error());
  }
}

std::vector<std::string> GoneAlbums(const std::string& site, const AlbumWalk& walk,
                                    const std::string& photos, std::vector<Error>& refused) {
  std::vector<std::string> gone;
  for (std::string& album : ReadAlbumList(site)) {
    if (album.empty()) continue;  // the top is never gone
    const bool found = std::any_of(walk.albums.begin(), walk.albums.end(),
                                   [&](const AlbumFolder& a) { return a.path == album; });
    // Put together and collapsed as the walk does for its problems' paths, since the two are
    // compared as text; `photos` must therefore be the walk's top folder.
    const std::string full = CollapseSeparatorRuns(photos + kSeparator + album);
    // The separator ends the prefix at a whole name: a problem at "/p/a" covers "/p/a/b" but not
    // "/p/ab".
    const bool unread = std::any_of(
        walk.problems.begin(), walk.problems.end(),
        [&](const Error& e) { return full == e.path || full.starts_with(e.path + kSeparator); });
    if (found || unread) continue;
    if (Status inside = StaysInside(site, album, kAlbumFiles); !inside) {
      // Named once, where several albums lead through the same link.
      const std::string message = inside.error().Message();
      if (std::none_of(refused.begin(), refused.end(),
                       [&](const Error& e) { return e.Message() == message; })) {
        refused.push_back(inside.error());
      }
    } else {
      gone.push_back(std::move(album));
    }
  }
  return gone;
}

void RemoveGoneAlbum(const std::string& album, std::vector<Error>& problems) {
  const LoadedRecord loaded = ReadCopyRecord(album);
  // Copies are removed only from the album's own copy folders; one that is a link is named once.
  std::map<CopyKind, bool> own;
  auto ownFolder = [&](const CopyKind& kind) {
    // try_emplace inserts only on the first request for a kind, so the folder is checked, and its
    // problem reported, once however many photos have that kind.
    auto [folder, first] = own.try_emplace(kind, true);
    if (first) {
      if (Status inside = StaysInside(album, CopyFolder(kind), "copies"); !inside) {
        folder->second = false;
        problems.push_back(inside.error());
      }
    }
    return folder->second;
  };
  for (const std::string& photo : loaded.record.Names()) {
    const std::string beside = album + kSeparator + photo;
    if (HoldsPhoto(beside, &loaded.record, photo, nullptr) && sys::RemoveFile(beside) != 0) {
      problems.push_back(
          Error{beside, "cannot remove the photo placed beside the page", ErrnoText(errno)});
    }
    for (const CopyKind& kind : loaded.record.KindsOf(photo)) {
      if (!ownFolder(kind)) continue;
      const std::string copy = CopyPath(album, kind, photo);
      // A copy that gives no stamp, or no longer matches the record, is passed over without a
      // problem.
      const auto stamp = StampOf(copy);
      if (stamp && OurCopy(loaded.record, kind, photo, copy, *stamp) &&
          sys::RemoveFile(copy) != 0) {
        problems.push_back(Error{copy, "cannot remove the orphaned copy", ErrnoText(errno)});
      }
    }
  }
  RemovePagesFrom(album, 1);
  sys::RemoveFile(album + kSeparator + std::string(kPhotoTextsName));
  // The record goes last because the loop above takes its names from it; one that loaded with a
  // problem is kept.
  if (!loaded.problem) sys::RemoveFile(album + kSeparator + std::string(kCopyRecordName));
}

}  // namespace lumetry
