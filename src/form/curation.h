// What the desktop program curates of a gallery: its albums and their photos, and for each photo
// its turn, whether it is left out and the title and caption given to it; for each album its
// title, description and cover. Everything lives in the gallery's settings, never in a photo:
// the top album's in the form (its settings and drop targets, which the form saves), each album
// below's in the settings file of its own folder, as a run over the tree reads them. The turns
// are the form's turn lists, the same the drop targets edit.
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gallery/copies/renditions.h"
#include "gallery/settings/settings_file.h"

namespace lumetry {

class GalleryForm;

// What an edit of a photo changes.
enum class PhotoField { kTurn, kExcluded, kTitle, kCaption };
// What an edit of an album changes.
enum class AlbumField { kTitle, kDescription, kCover };

struct CuratedAlbum {
  std::string path;    // relative to the top, kSeparator between names; "" for the top
  std::string name;    // its folder's name
  std::string folder;  // its photos' folder, where its copies and its settings file are
  std::vector<std::string> photos;  // every photo the filter takes, in byte order of the names
  std::ptrdiff_t parent = -1;
  std::vector<std::size_t> children;
  int depth = 0;
  // An album below the top: what its settings file holds, with the edits not yet saved.
  SavedSettings own;
  std::optional<Error> problem;  // its settings file could not be read
};

class Curation : public QObject {
  Q_OBJECT

 public:
  explicit Curation(GalleryForm& form, QObject* parent = nullptr);

  // Reads the albums of the gallery the form names, as a run would take them: the folder alone,
  // or its tree when the form says so; each album below the top with its own settings file.
  // With `keepEdits`, the albums that are still there keep what was edited in them and not yet
  // saved. A folder that cannot be read leaves no album; problem() says why.
  void Load(bool keepEdits = false);
  void Clear();

  bool empty() const { return albums_.empty(); }
  const std::vector<CuratedAlbum>& albums() const { return albums_; }
  const CuratedAlbum& album(std::size_t index) const { return albums_[index]; }
  // Why the gallery's folder gave no albums, and the folders the walk left out.
  const std::optional<Error>& problem() const { return problem_; }
  const std::vector<Error>& folderProblems() const { return folderProblems_; }
  // The album of `path` (relative to the top), if there is one.
  std::optional<std::size_t> AlbumAt(const std::string& path) const;

  std::string PhotoPath(std::size_t album, const std::string& name) const;
  // The album's own settings: the form's for the top.
  const GallerySettings& OwnOf(std::size_t album) const;

  Turn TurnOf(std::size_t album, const std::string& name) const;
  bool IsExcluded(std::size_t album, const std::string& name) const;
  // The title or caption given to the photo in the album's settings: nothing where none is.
  std::optional<std::string> GivenText(std::size_t album, const std::string& name,
                                       PhotoField field) const;
  std::string AlbumValue(std::size_t album, AlbumField field) const;
  // The photos of the album that are not left out.
  int ShownCount(std::size_t album) const;

  // The edits, as the undo commands make and unmake them. A turn goes into the form's turn
  // lists and out of those of the albums it is in; the others into the album's own settings.
  void SetTurn(std::size_t album, const std::string& name, Turn turn);
  void SetExcluded(std::size_t album, const std::string& name, bool excluded);
  void SetGivenText(std::size_t album, const std::string& name, PhotoField field,
                    const std::optional<std::string>& text);
  void SetAlbumValue(std::size_t album, AlbumField field, const std::string& value);

  // Whether an album below the top holds edits its settings file does not have yet.
  bool AlbumsEdited() const;
  // Writes the settings files of the albums below the top that hold edits; the form saves the
  // top's. Stops at the first that cannot be written, and says why.
  Status SaveAlbums();

 signals:
  // A photo's turn, exclusion or texts are others.
  void photoChanged(std::size_t album, const std::string& name);
  // An album's title, description, cover or photos left out are others.
  void albumChanged(std::size_t album);
  // The albums were read again.
  void loaded();

 private:
  const RotationLists& TurnListsOf(std::size_t album) const;
  void EditOwn(std::size_t album, const std::function<void(GallerySettings&)>& edit);

  GalleryForm& form_;
  std::vector<CuratedAlbum> albums_;
  std::vector<SavedSettings> saved_;  // what each album's settings file holds
  std::optional<Error> problem_;
  std::vector<Error> folderProblems_;
  // The turn lists each album's photos go by, worked out when first asked for.
  mutable std::vector<std::optional<RotationLists>> turnLists_;
};

}  // namespace lumetry
