// The photos of one album as the window's grid shows them: every photo the filter takes, those
// left out included, in the page's order (by name, or by the time taken once the photos' texts
// are read, off the UI thread); each with its thumbnail, its turn, whether it is left out, and
// its title and caption as the page shows them.
#pragma once

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QHash>
#include <QStyledItemDelegate>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "gallery/settings/gallery_settings.h"
#include "gallery/store/photo_texts.h"
#include "imaging/metadata/photo_text.h"

namespace lumetry {

class Curation;
class ThumbnailCache;

// What the photos of `names` in `folder` say of themselves, read as a run reads them (their
// metadata and sidecars), those the gallery kept from its last run taken from there where the
// photo is as it was then. Writes nothing.
std::vector<PhotoTexts> ReadAlbumTexts(const std::string& folder,
                                       const std::vector<std::string>& names, int jobs,
                                       std::stop_token stop = {});

class PhotoModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    kNameRole = Qt::UserRole + 1,  // QString
    kThumbnailRole,                // QImage, turned as the photo is; null until it is made
    kExcludedRole,                 // bool
    kTurnRole,                     // int: Turn
    kGivenTextRole,                // bool: a title or caption is given to it
  };

  PhotoModel(Curation& curation, ThumbnailCache& thumbnails, QObject* parent = nullptr);
  ~PhotoModel() override;

  // The album shown, of the curation's; none shows nothing.
  void SetAlbum(std::optional<std::size_t> album);
  std::optional<std::size_t> album() const { return album_; }
  // The page's order: by name at once, by date once the texts are read.
  void SetOrder(PhotoOrder order);
  PhotoOrder order() const { return order_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const std::string& NameAt(int row) const;
  std::optional<int> RowOf(const std::string& name) const;
  // Whether the photos' texts are read, and what a photo says of itself before what the album's
  // settings give it; nothing until they are read.
  bool textsRead() const { return !texts_.empty() || names().empty(); }
  const PhotoTexts* OwnTextsAt(int row) const;
  // The title, caption, date and camera of the photo as the page shows them.
  imaging::PhotoText ShownText(int row) const;

  // The photo's thumbnail is made again from its copy.
  void ReloadThumbnail(const std::string& name);

 signals:
  // The photos' texts are read and the order is the page's.
  void textsReady();

 private:
  const std::vector<std::string>& names() const;
  std::size_t IndexAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  void ReadTexts();
  void Arrange();
  void PhotoChanged(std::size_t album, const std::string& name);

  Curation& curation_;
  ThumbnailCache& thumbnails_;
  std::optional<std::size_t> album_;
  PhotoOrder order_ = PhotoOrder::kName;
  std::vector<std::size_t> rows_;      // each row's photo, by its place in the album's list
  std::vector<int> rowOf_;             // each photo's row, by its place in the album's list
  QHash<QString, std::size_t> byKey_;  // the photos' thumbnail keys (full paths)
  std::vector<PhotoTexts> texts_;      // by the place in the album's list
  std::stop_source textsStop_;
  QFutureWatcher<std::vector<PhotoTexts>> textsWatcher_;
};

// Draws a photo of the grid: its thumbnail, dimmed and struck through when it is left out, a
// mark when it has a title or caption of its own, and its name.
class PhotoDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit PhotoDelegate(int side, QObject* parent = nullptr);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  int side_;  // of the thumbnail, in device-independent pixels
};

}  // namespace lumetry
