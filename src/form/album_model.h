// The albums of a gallery as the window's tree shows them: the gallery's folder at the top and,
// for a gallery of a folder tree, every album below it where it is; each with its title (its
// folder's name where it has none) and the photos it shows.
#pragma once

#include <QAbstractItemModel>
#include <optional>

namespace lumetry {

class Curation;

class AlbumModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kAlbumColumn, kPhotosColumn, kColumns };
  static constexpr int kAlbumRole = Qt::UserRole + 1;  // int: the album's place in the curation

  explicit AlbumModel(Curation& curation, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The row of album `album` of the curation, in its first column.
  QModelIndex IndexOf(std::size_t album) const;
  std::optional<std::size_t> AlbumOf(const QModelIndex& index) const;

  // The top album's title and description are the form's: shown anew when they change there.
  void RefreshAlbum(std::size_t album);

 private:
  Curation& curation_;
};

}  // namespace lumetry
