/*
 * Holds the albums of the form's gallery in memory and applies edits to them. Load scans the
 * folder or walks its tree, then gives each album its settings twice: as edited and as last saved.
 * Album 0 is the top, whose settings live in the form; the others keep theirs in `own` until
 * SaveAlbums writes them. albums_, saved_ and turnLists_ share one index, so Load rebuilds them
 * together. Turns are looked up in lists merged on first use and dropped when a turn list changes,
 * and edits end in signals that tell the views.
 */
#include "form/curation.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "form/gallery_form.h"
#include "gallery/site/gallery_page.h"
#include "gallery/source/album_walk.h"
#include "gallery/source/scan.h"

namespace lumetry {
namespace {

// The entries of `list` that name `path`, as the run matches them, taken out.
void RemovePath(std::vector<std::string>& list, const std::string& path) {
  // Testing each entry as a list of one borrows the matching rule itself, so an entry spelled
  // otherwise than `path` goes too if that rule takes it.
  std::erase_if(list, [&](const std::string& entry) {
    return IsInRotationList(std::vector<std::string>{entry}, path);
  });
}

SavedSettings StartOf(const std::string& folder) {
  SavedSettings start;
  start.settings = GallerySettings::StartValues();
  start.settings.sourceDirectory = folder;
  return start;
}

}  // namespace

Curation::Curation(GalleryForm& form, QObject* parent) : QObject(parent), form_(form) {
  connect(&form_, &GalleryForm::rotationsChanged, this, [this] {
    // The form's lists are part of every album's merged lists, so all of them are void; the slots
    // stay, one per album.
    for (auto& lists : turnLists_) lists.reset();
  });
}

void Curation::Clear() {
  albums_.clear();
  saved_.clear();
  turnLists_.clear();
  problem_.reset();
  folderProblems_.clear();
  emit loaded();
}

void Curation::Load(bool keepEdits) {
  std::map<std::string, std::pair<SavedSettings, SavedSettings>> kept;  // by path: own, saved
  if (keepEdits) {
    // Starts at 1 because the top's edits are in the form. The key is the path, since indexes
    // shift when folders come or go.
    for (std::size_t i = 1; i < albums_.size(); ++i) {
      kept.emplace(albums_[i].path, std::pair(albums_[i].own, saved_[i]));
    }
  }
  albums_.clear();
  saved_.clear();
  problem_.reset();
  folderProblems_.clear();
  const GallerySettings& settings = form_.settings();
  // A blank folder is not an error: listeners get loaded() with no albums and no problem set.
  if (TrimWhitespace(settings.sourceDirectory).empty()) {
    turnLists_.clear();
    emit loaded();
    return;
  }
  const std::string top = PlaceOf(settings.sourceDirectory).photos;
  if (!settings.recursive) {
    auto scanned = ScanSourceDirectory(top, settings.fileFilter);
    if (!scanned) {
      problem_ = scanned.error();
    } else {
      CuratedAlbum& album = albums_.emplace_back();
      album.photos = std::move(*scanned);
    }
  } else {
    WalkOptions options;
    options.fileFilter = settings.fileFilter;
    options.followLinks = settings.followLinks;
    auto walked = WalkAlbums(top, options);
    if (!walked) {
      problem_ = walked.error();
    } else {
      folderProblems_ = walked->problems;
      for (AlbumFolder& folder : walked->albums) {
        CuratedAlbum& album = albums_.emplace_back();
        album.path = folder.path;
        album.name = folder.name;
        album.photos = std::move(folder.photos);
        album.parent = folder.parent;
        album.children = folder.children;
        // Needs the parent to stand earlier in the list, with its depth already set: the top has
        // 0, its child 1, a grandchild 2.
        if (album.parent >= 0) album.depth = albums_[album.parent].depth + 1;
      }
    }
  }
  for (std::size_t i = 0; i < albums_.size(); ++i) {
    CuratedAlbum& album = albums_[i];
    album.folder = i == 0 ? top : top + kSeparator + album.path;
    if (i == 0) album.name = FolderName(top);
    SavedSettings own = StartOf(album.folder);
    if (i > 0) {
      // Two outcomes keep the start values: a failed read, which is also recorded as the album's
      // problem, and a read that succeeds but holds no settings.
      if (auto read = ReadSettingsFile(album.folder); !read) {
        album.problem = read.error();
      } else if (*read) {
        own = std::move(**read);
      }
    }
    saved_.push_back(own);
    album.own = std::move(own);
    // Both halves come from before the reload and replace what was just read, so AlbumsEdited
    // still sees the same difference between them.
    if (const auto edited = kept.find(album.path); edited != kept.end()) {
      album.own = edited->second.first;
      saved_.back() = edited->second.second;
    }
  }
  // Must come before loaded(): a listener that asks for a turn indexes this list by album.
  turnLists_.assign(albums_.size(), std::nullopt);
  emit loaded();
}

std::optional<std::size_t> Curation::AlbumAt(const std::string& path) const {
  for (std::size_t i = 0; i < albums_.size(); ++i) {
    if (albums_[i].path == path) return i;
  }
  return std::nullopt;
}

std::string Curation::PhotoPath(std::size_t album, const std::string& name) const {
  return albums_[album].folder + kSeparator + name;
}

const GallerySettings& Curation::OwnOf(std::size_t album) const {
  return album == 0 ? form_.settings() : albums_[album].own.settings;
}

const RotationLists& Curation::TurnListsOf(std::size_t album) const {
  std::optional<RotationLists>& lists = turnLists_[album];
  if (!lists) {
    // The form's, and those of the albums it is in and its own, as a run adds them up.
    lists = form_.rotations();
    // Climbs from the album towards the top and stops before 0, whose lists are the form's,
    // already copied. For album 5 inside album 2, the order is the form's, 5's, then 2's.
    for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(album); at > 0;
         at = albums_[static_cast<std::size_t>(at)].parent) {
      const RotationLists& own = albums_[static_cast<std::size_t>(at)].own.rotations;
      lists->left.insert(lists->left.end(), own.left.begin(), own.left.end());
      lists->right.insert(lists->right.end(), own.right.begin(), own.right.end());
    }
  }
  return *lists;
}

Turn Curation::TurnOf(std::size_t album, const std::string& name) const {
  return TurnFor(TurnListsOf(album), PhotoPath(album, name));
}

bool Curation::IsExcluded(std::size_t album, const std::string& name) const {
  const std::vector<std::string>& excluded = OwnOf(album).excluded;
  return std::find(excluded.begin(), excluded.end(), name) != excluded.end();
}

std::optional<std::string> Curation::GivenText(std::size_t album, const std::string& name,
                                               PhotoField field) const {
  const GallerySettings& own = OwnOf(album);
  const PhotoTextMap& texts = field == PhotoField::kTitle ? own.photoTitles : own.photoCaptions;
  const auto found = texts.find(name);
  if (found == texts.end()) return std::nullopt;
  return found->second;
}

std::string Curation::AlbumValue(std::size_t album, AlbumField field) const {
  const GallerySettings& own = OwnOf(album);
  switch (field) {
    case AlbumField::kTitle:
      return own.title;
    case AlbumField::kDescription:
      return own.description;
    case AlbumField::kCover:
      return own.cover;
  }
  return {};
}

int Curation::ShownCount(std::size_t album) const {
  const CuratedAlbum& shown = albums_[album];
  // Counted afresh on each call, so there is no stored number to keep in step with the exclusions.
  return static_cast<int>(
      std::count_if(shown.photos.begin(), shown.photos.end(),
                    [&](const std::string& name) { return !IsExcluded(album, name); }));
}

void Curation::EditOwn(std::size_t album, const std::function<void(GallerySettings&)>& edit) {
  if (album == 0) {
    form_.EditSettings(edit);
  } else {
    edit(albums_[album].own.settings);
  }
}

void Curation::SetTurn(std::size_t album, const std::string& name, Turn turn) {
  const std::string path = PhotoPath(album, name);
  // Works on a copy of the form's lists. The photo is first taken out of every list that
  // TurnListsOf would merge for it, then added to at most one, so an older entry cannot compete
  // with the new turn. If album 5 lists it under left and the new turn is right, 5 loses its entry
  // and the form's right list gains one; Turn::kNone only removes.
  RotationLists lists = form_.rotations();
  RemovePath(lists.left, path);
  RemovePath(lists.right, path);
  // The albums below the top may turn it in their own lists, which add to the form's.
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(album); at > 0;
       at = albums_[static_cast<std::size_t>(at)].parent) {
    RotationLists& own = albums_[static_cast<std::size_t>(at)].own.rotations;
    RemovePath(own.left, path);
    RemovePath(own.right, path);
  }
  if (turn == Turn::kLeft) lists.left.push_back(path);
  if (turn == Turn::kRight) lists.right.push_back(path);
  form_.SetRotations(lists);
  // The albums' own lists were changed above without passing through the form, so the merged lists
  // are dropped here too, before listeners of photoChanged ask for the turn.
  for (auto& each : turnLists_) each.reset();
  emit photoChanged(album, name);
}

void Curation::SetExcluded(std::size_t album, const std::string& name, bool excluded) {
  EditOwn(album, [&](GallerySettings& own) {
    // Erasing first keeps the name from being listed twice when an exclusion is repeated.
    std::erase(own.excluded, name);
    if (excluded) own.excluded.push_back(name);
  });
  emit photoChanged(album, name);
  // The number of photos shown has changed with the exclusion, so the album's row needs refreshing
  // as well.
  emit albumChanged(album);
}

void Curation::SetGivenText(std::size_t album, const std::string& name, PhotoField field,
                            const std::optional<std::string>& text) {
  EditOwn(album, [&](GallerySettings& own) {
    PhotoTextMap& texts = field == PhotoField::kTitle ? own.photoTitles : own.photoCaptions;
    // An empty text is stored as given; only an absent one removes the entry, after which
    // GivenText returns nothing.
    if (text) {
      texts[name] = *text;
    } else {
      texts.erase(name);
    }
  });
  emit photoChanged(album, name);
}

void Curation::SetAlbumValue(std::size_t album, AlbumField field, const std::string& value) {
  EditOwn(album, [&](GallerySettings& own) {
    switch (field) {
      case AlbumField::kTitle:
        own.title = value;
        break;
      case AlbumField::kDescription:
        own.description = value;
        break;
      case AlbumField::kCover:
        own.cover = value;
        break;
    }
  });
  emit albumChanged(album);
}

bool Curation::AlbumsEdited() const {
  for (std::size_t i = 1; i < albums_.size(); ++i) {
    if (!(albums_[i].own == saved_[i])) return true;
  }
  return false;
}

Status Curation::SaveAlbums() {
  for (std::size_t i = 1; i < albums_.size(); ++i) {
    if (albums_[i].own == saved_[i]) continue;
    SavedSettings own = albums_[i].own;
    // Set on the copy, so that the comparison between `own` and saved_ is not disturbed.
    own.settings.sourceDirectory = albums_[i].folder;
    if (Status written = WriteAlbumSettingsFile(own); !written) return written;
    // Updated album by album: if a later write fails, those already written count as saved, and
    // the next call starts again with the one that failed.
    saved_[i] = albums_[i].own;
  }
  return {};
}

}  // namespace lumetry
