#include "gallery/source/album_walk.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/renditions.h"
#include "gallery/source/scan.h"

namespace lumetry {
namespace {

// The problem of a folder that could not be opened or listed, for errno value `cause`.
Error CannotRead(const std::string& path, int cause) {
  return Error{path, "cannot read the folder", ErrnoText(cause)};
}

enum class EntryKind { kFolder, kLinkedFolder, kFile, kOther };

// What a folder's entry is, as readdir tells it: a stat only where the file system does not say
// (DT_UNKNOWN), and for a link whose target matters (`wantTarget`). Photos are never looked at
// one by one.
EntryKind KindOf(const OpenFolder& folder, std::string_view name, FileType type, bool wantTarget) {
  FileInfo info;
  if (type == FileType::kUnknown) {
    if (folder.StatEntry(std::string(name), false, &info) != 0) return EntryKind::kOther;
    type = info.type;
  }
  if (type == FileType::kDirectory) return EntryKind::kFolder;
  if (type == FileType::kRegular) return EntryKind::kFile;
  // A link that leads nowhere, or to a FIFO or a device, is nothing to us.
  if (type != FileType::kLink || !wantTarget ||
      folder.StatEntry(std::string(name), true, &info) != 0) {
    return EntryKind::kOther;
  }
  if (info.directory()) return EntryKind::kLinkedFolder;
  return info.regular() ? EntryKind::kFile : EntryKind::kOther;
}

struct Listing {
  std::vector<std::string> photos;
  std::vector<std::string> folders;  // to walk
};

// The photos and the folders to walk in the folder open as `folder` (at `path`, for the error),
// each sorted by unsigned byte order.
Result<Listing> ReadFolder(const OpenFolder& folder, const std::string& path,
                           const WalkOptions& options) {
  Listing listing;
  const auto visit = [&](std::string_view name, FileType type) {
    const bool matches = MatchesFileFilter(options.fileFilter, name);
    switch (KindOf(folder, name, type, matches || options.followLinks)) {
      case EntryKind::kLinkedFolder:
        if (!options.followLinks) break;
        [[fallthrough]];
      case EntryKind::kFolder:
        if (!name.starts_with('.') && !IsOwnOutputName(name, true)) {
          listing.folders.emplace_back(name);
        }
        break;
      case EntryKind::kFile:
        if (matches && !IsOwnOutputName(name, false)) listing.photos.emplace_back(name);
        break;
      case EntryKind::kOther:
        break;
    }
  };
  if (const int cause = folder.Visit(visit); cause != 0) return CannotRead(path, cause);

  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(listing.photos.begin(), listing.photos.end());
  std::sort(listing.folders.begin(), listing.folders.end());
  return listing;
}

// A folder being walked: open, for the folders inside it to be opened from, until they are done.
struct Frame {
  OpenFolder handle;
  std::size_t album;  // its index in AlbumWalk::albums
  std::vector<std::string> folders;
  std::size_t next = 0;  // the next of `folders` to walk
  FileInfo identity;
};

// Depth first with a stack of its own rather than the program's: a tree of any depth is walked,
// one descriptor held for each folder on the path from the top.
class Walker {
 public:
  Walker(const std::string& top, const WalkOptions& options) : top_(top), options_(options) {}

  Result<AlbumWalk> Walk(std::stop_token stop) {
    FileInfo left;
    if (!options_.leaveOut.empty() && sys::Stat(options_.leaveOut, &left) == 0) {
      leftOut_ = std::pair{left.device, left.inode};
    }
    FindFoldersAbove();
    OpenFolder handle;
    FileInfo info;
    if (int cause = handle.Open(top_, true); cause != 0 || (cause = handle.Info(&info)) != 0) {
      return CannotRead(top_, cause);
    }
    auto listing = ReadFolder(handle, top_, options_);
    if (!listing) return listing.error();
    Push(std::move(handle), info, AlbumFolder{}, std::move(*listing));

    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.folders.size()) {
        Finish();
        continue;
      }
      if (stop.stop_requested()) {
        return Error{"", "", std::string(kCancelledText), ErrorKind::kCancelled};
      }
      Enter(std::move(frame.folders[frame.next++]));
    }
    return std::move(walk_);
  }

 private:
  // The folders the top is in, from its real path: a link to one of them (to "/", to the top's
  // parent) leads to a folder that holds the whole tree, and the walk would go on through the
  // system for ever, or far beyond the tree. The top itself is on the walk's path already.
  void FindFoldersAbove() {
    const std::string real = sys::RealPath(top_);
    for (std::size_t at = real.find_first_of(kSeparators); at != std::string::npos;
         at = real.find_first_of(kSeparators, at + 1)) {
      if (at + 1 == real.size()) break;  // the top itself, when it is "/"
      // A root keeps its separator: "/", "C:\". The start of "\\server\share" is none.
      const bool root = (at == 0 && !IsSeparator(real[1])) || (at == 2 && real[1] == ':');
      const std::string above = real.substr(0, root ? at + 1 : at);
      if (!root && above.find_first_not_of(kSeparators) == std::string::npos) continue;
      FileInfo info;
      if (sys::Stat(above, &info) == 0 && info.directory()) above_.emplace_back(info, above);
    }
  }

  // Where `relative` is, as the user knows it: for the problems.
  std::string FullPath(const std::string& relative) const {
    return CollapseSeparatorRuns(relative.empty() ? top_ : top_ + kSeparator + relative);
  }

  void Push(OpenFolder handle, const FileInfo& info, AlbumFolder album, Listing listing) {
    album.photos = std::move(listing.photos);
    walked_.emplace(std::pair{info.device, info.inode}, album.path);
    walk_.albums.push_back(std::move(album));
    stack_.push_back(
        Frame{std::move(handle), walk_.albums.size() - 1, std::move(listing.folders), 0, info});
  }

  // Opens and lists the folder `name` inside the one on top of the stack, and puts it on top.
  void Enter(std::string name) {
    const Frame& parent = stack_.back();
    AlbumFolder album;
    const std::string& parentPath = walk_.albums[parent.album].path;
    album.path = parentPath.empty() ? name : parentPath + kSeparator + name;
    album.name = std::move(name);
    album.parent = static_cast<std::ptrdiff_t>(parent.album);

    // The stack holds the top and every folder down to the parent: as many as the new folder is
    // deep.
    if (stack_.size() > kMaxAlbumDepth) {
      walk_.problems.push_back(
          Error{FullPath(album.path), "",
                "deeper than " + std::to_string(kMaxAlbumDepth) + " folders; left out"});
      return;
    }

    // A name Windows reads as a device ("CON") or as another name ("Lake.") leads elsewhere
    // than the folder listed: nothing is read under it, and the reason is told.
    if (std::string refused = sys::RefusedName(album.name); !refused.empty()) {
      walk_.problems.push_back(
          Error{FullPath(album.path), "cannot read the folder", std::move(refused)});
      return;
    }
    // Opened by name inside its parent, as it is now: a folder that was swapped for a link
    // since it was listed is not entered unless links are followed.
    OpenFolder handle;
    if (const int cause = handle.OpenInside(parent.handle, album.name, options_.followLinks);
        cause != 0) {
      // Gone since it was listed, or no longer a folder we walk: nothing to say.
      if (cause == ENOENT || cause == ENOTDIR || (cause == ELOOP && !options_.followLinks)) return;
      walk_.problems.push_back(CannotRead(FullPath(album.path), cause));
      return;
    }
    FileInfo info;
    if (const int cause = handle.Info(&info); cause != 0) {
      walk_.problems.push_back(CannotRead(FullPath(album.path), cause));
      return;
    }
    if (leftOut_ == std::pair{info.device, info.inode}) return;
    // A link (or a bind mount) back to a folder on the path from the top would be walked for
    // ever.
    for (const Frame& above : stack_) {
      if (above.identity.SameFile(info)) {
        walk_.problems.push_back(Error{FullPath(album.path), "not followed",
                                       "it leads back to " +
                                           FullPath(walk_.albums[above.album].path) +
                                           ", a folder it is in"});
        return;
      }
    }
    for (const auto& [identity, path] : above_) {
      if (identity.SameFile(info)) {
        walk_.problems.push_back(
            Error{FullPath(album.path), "not followed",
                  "it leads to " + path + ", a folder that holds the gallery"});
        return;
      }
    }
    // A folder reached a second way (two links to it, or a link and its own name) is walked
    // once: as two albums it would be two writers of one gallery folder.
    if (const auto walked = walked_.find({info.device, info.inode}); walked != walked_.end()) {
      walk_.problems.push_back(
          Error{FullPath(album.path), "not followed",
                "it leads to " + FullPath(walked->second) + ", walked already"});
      return;
    }
    auto listing = ReadFolder(handle, FullPath(album.path), options_);
    if (!listing) {
      walk_.problems.push_back(listing.error());
      return;
    }
    Push(std::move(handle), info, std::move(album), std::move(*listing));
  }

  // Done with the folder on top of the stack: counted, and kept as an album of its parent when
  // it holds photos or albums. Its albums came after it, so one with neither is the last.
  void Finish() {
    const std::size_t index = stack_.back().album;
    stack_.pop_back();
    AlbumFolder& album = walk_.albums[index];
    album.photoCount = static_cast<int>(album.photos.size());
    for (std::size_t child : album.children) album.photoCount += walk_.albums[child].photoCount;
    if (album.parent < 0) return;  // the top is always there
    if (album.photos.empty() && album.children.empty()) {
      walk_.albums.pop_back();
    } else {
      walk_.albums[static_cast<std::size_t>(album.parent)].children.push_back(index);
    }
  }

  const std::string& top_;
  const WalkOptions& options_;
  AlbumWalk walk_;
  std::vector<Frame> stack_;
  // Every folder entered, by its path.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> walked_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> leftOut_;
  // The folders the top is in, with their paths.
  std::vector<std::pair<FileInfo, std::string>> above_;
};

}  // namespace

Result<AlbumWalk> WalkAlbums(const std::string& top, const WalkOptions& options,
                             std::stop_token stop) {
  if (TrimWhitespace(options.fileFilter).empty()) {
    return Error{"", "", std::string(kBlankFilterMessage), ErrorKind::kBlankFilter};
  }
  return Walker(top, options).Walk(std::move(stop));
}

}  // namespace lumetry
