#include "gallery/album_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/text.h"
#include "gallery/renditions.h"
#include "gallery/scan.h"

namespace lumetry {
namespace {

// The problem of a folder that could not be opened or listed, for errno value `cause`.
Error CannotRead(const std::string& path, int cause) {
  return Error{path, "cannot read the folder", ErrnoText(cause)};
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// An open folder, closed when it goes.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle() {
    if (fd_ >= 0) close(fd_);
  }
  FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class EntryKind { kFolder, kLinkedFolder, kFile, kOther };

// What a folder's entry is, as readdir tells it: a stat only where the file system does not say
// (DT_UNKNOWN), and for a link whose target matters (`wantTarget`). Photos are never looked at
// one by one.
EntryKind KindOf(int folder, const dirent& entry, bool wantTarget) {
  unsigned char type = entry.d_type;
  struct stat info;
  if (type == DT_UNKNOWN) {
    if (fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
    type = S_ISDIR(info.st_mode)   ? DT_DIR
           : S_ISREG(info.st_mode) ? DT_REG
           : S_ISLNK(info.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
  }
  if (type == DT_DIR) return EntryKind::kFolder;
  if (type == DT_REG) return EntryKind::kFile;
  // A link that leads nowhere, or to a FIFO or a device, is nothing to us.
  if (type != DT_LNK || !wantTarget || fstatat(folder, entry.d_name, &info, 0) != 0) {
    return EntryKind::kOther;
  }
  if (S_ISDIR(info.st_mode)) return EntryKind::kLinkedFolder;
  return S_ISREG(info.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

struct Listing {
  std::vector<std::string> photos;
  std::vector<std::string> folders;  // to walk
};

// The photos and the folders to walk in the folder open as `folder` (at `path`, for the error),
// each sorted by unsigned byte order.
Result<Listing> ReadFolder(int folder, const std::string& path, const WalkOptions& options) {
  // The listing reads through a copy of the descriptor, which it closes; `folder` stays open
  // for the folders inside, and no listing's buffer is held while they are walked.
  const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return CannotRead(path, errno);
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(copy));
  if (!dir) {
    const int cause = errno;
    close(copy);
    return CannotRead(path, cause);
  }

  Listing listing;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool matches = MatchesFileFilter(options.fileFilter, name);
    switch (KindOf(folder, *entry, matches || options.followLinks)) {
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
    errno = 0;  // a stat above may have set it; readdir's failure is told from its end by it
  }
  if (errno != 0) return CannotRead(path, errno);

  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(listing.photos.begin(), listing.photos.end());
  std::sort(listing.folders.begin(), listing.folders.end());
  return listing;
}

// A folder being walked: open, for the folders inside it to be opened from, until they are done.
struct Frame {
  FolderHandle handle;
  std::size_t album;  // its index in AlbumWalk::albums
  std::vector<std::string> folders;
  std::size_t next = 0;  // the next of `folders` to walk
  dev_t device;
  ino_t inode;
};

// Depth first with a stack of its own rather than the program's: a tree of any depth is walked,
// one descriptor held for each folder on the path from the top.
class Walker {
 public:
  Walker(const std::string& top, const WalkOptions& options) : top_(top), options_(options) {}

  Result<AlbumWalk> Walk(std::stop_token stop) {
    struct stat left;
    if (!options_.leaveOut.empty() && stat(options_.leaveOut.c_str(), &left) == 0) {
      leftOut_ = std::pair{left.st_dev, left.st_ino};
    }
    FolderHandle handle(open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (handle.fd() < 0 || fstat(handle.fd(), &info) != 0) return CannotRead(top_, errno);
    auto listing = ReadFolder(handle.fd(), top_, options_);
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
  // Where `relative` is, as the user knows it: for the problems.
  std::string FullPath(const std::string& relative) const {
    return CollapseSeparatorRuns(relative.empty() ? top_ : top_ + kSeparator + relative);
  }

  void Push(FolderHandle handle, const struct stat& info, AlbumFolder album, Listing listing) {
    album.photos = std::move(listing.photos);
    walked_.emplace(std::pair{info.st_dev, info.st_ino}, album.path);
    walk_.albums.push_back(std::move(album));
    stack_.push_back(Frame{std::move(handle), walk_.albums.size() - 1, std::move(listing.folders),
                           0, info.st_dev, info.st_ino});
  }

  // Opens and lists the folder `name` inside the one on top of the stack, and puts it on top.
  void Enter(std::string name) {
    const Frame& parent = stack_.back();
    AlbumFolder album;
    const std::string& parentPath = walk_.albums[parent.album].path;
    album.path = parentPath.empty() ? name : parentPath + kSeparator + name;
    album.name = std::move(name);
    album.parent = static_cast<std::ptrdiff_t>(parent.album);

    // Opened by name inside its parent, as it is now: a folder that was swapped for a link
    // since it was listed is not entered unless links are followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options_.followLinks ? 0 : O_NOFOLLOW);
    FolderHandle handle(openat(parent.handle.fd(), album.name.c_str(), flags));
    if (handle.fd() < 0) {
      const int cause = errno;
      // Gone since it was listed, or no longer a folder we walk: nothing to say.
      if (cause == ENOENT || cause == ENOTDIR || (cause == ELOOP && !options_.followLinks)) return;
      walk_.problems.push_back(CannotRead(FullPath(album.path), cause));
      return;
    }
    struct stat info;
    if (fstat(handle.fd(), &info) != 0) {
      walk_.problems.push_back(CannotRead(FullPath(album.path), errno));
      return;
    }
    if (leftOut_ == std::pair{info.st_dev, info.st_ino}) return;
    // A link (or a bind mount) back to a folder on the path from the top would be walked for
    // ever.
    for (const Frame& above : stack_) {
      if (above.device == info.st_dev && above.inode == info.st_ino) {
        walk_.problems.push_back(Error{FullPath(album.path), "not followed",
                                       "it leads back to " +
                                           FullPath(walk_.albums[above.album].path) +
                                           ", a folder it is in"});
        return;
      }
    }
    // A folder reached a second way (two links to it, or a link and its own name) is walked
    // once: as two albums it would be two writers of one gallery folder.
    if (const auto walked = walked_.find({info.st_dev, info.st_ino}); walked != walked_.end()) {
      walk_.problems.push_back(
          Error{FullPath(album.path), "not followed",
                "it leads to " + FullPath(walked->second) + ", walked already"});
      return;
    }
    auto listing = ReadFolder(handle.fd(), FullPath(album.path), options_);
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
  std::map<std::pair<dev_t, ino_t>, std::string> walked_;  // every folder entered, by its path
  std::optional<std::pair<dev_t, ino_t>> leftOut_;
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
