// The albums of a gallery made with --recursive: every folder under the gallery folder that holds
// matching photos, at any depth, is one, and so is every folder with an album below it.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumetry {

struct AlbumFolder {
  std::string path;  // relative to the top folder, kSeparator between names; "" for the top
  std::string name;  // the folder's own name; "" for the top
  std::vector<std::string> photos;    // matching names, in ScanSourceDirectory's order
  std::vector<std::size_t> children;  // the sub-albums' indices in AlbumWalk::albums, by name
  std::ptrdiff_t parent = -1;         // the parent album's index; -1 for the top
  int photoCount = 0;                 // photos here and in every album below
};

struct AlbumWalk {
  // albums[0] is the top, always there; every album comes before the albums below it, and the
  // albums below one come in the order of their names, each with all of its own (pre-order).
  std::vector<AlbumFolder> albums;
  // What the walk had to leave out and go on: folders that could not be read, links not followed
  // because they lead back to a folder they are in. Each names the folder or link by its full
  // path (the top's path, then the relative path).
  std::vector<Error> problems;
};

// The deepest an album can be: folders further down than any real library goes are named in the
// walk's problems and left out, so that the albums and their pages stay of a size a run can make.
inline constexpr std::size_t kMaxAlbumDepth = 256;

struct WalkOptions {
  std::string fileFilter;     // as ScanSourceDirectory takes it
  bool followLinks = false;   // walk a symbolic link to a folder as the folder itself
  std::string leaveOut = {};  // a folder never walked: a site built inside the tree it shows
};

// Walks the folder tree under `top`. Folders and photos come in unsigned byte order of their
// names, as ScanSourceDirectory gives them. Only regular files, or links to them, can be photos;
// a folder is walked, never taken for a photo. Hidden folders ('.' first) are left out, hidden
// files are photos like any other, and our own outputs (IsOwnOutputName) are neither. A link to a
// folder is left out unless `options.followLinks`. A folder that leads back to one it is inside,
// or to one the top is inside (a link to "/"), is a problem, not walked; one reached by two paths
// that do not loop is walked once, and the second way is a problem. A folder more than
// kMaxAlbumDepth folders below the top is a problem, and not walked.
// A filter of blanks only fails as ScanSourceDirectory does; a top folder
// that cannot be read fails with an error naming it and the cause. A stop between two folders
// fails with kCancelledText (ErrorKind::kCancelled).
Result<AlbumWalk> WalkAlbums(const std::string& top, const WalkOptions& options,
                             std::stop_token stop = {});

}  // namespace lumetry
