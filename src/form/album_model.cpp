/*
 * Presents the curation's albums as a two-column Qt tree while keeping no album data of its own.
 * The internal id of an index is the album's position in the curation's list, and the parent links
 * and child lists found there give the tree its shape. Rows, texts and counts are read from the
 * curation at the moment a view asks. The curation's signals drive updates: a reload resets the
 * whole model, while a change to one album announces just that album's row.
 */
#include "form/album_model.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "base/text.h"
#include "form/curation.h"
#include "form/file_names.h"

namespace lumetry {

AlbumModel::AlbumModel(Curation& curation, QObject* parent)
    : QAbstractItemModel(parent), curation_(curation) {
  connect(&curation_, &Curation::loaded, this, [this] {
    beginResetModel();
    endResetModel();
  });
  connect(&curation_, &Curation::albumChanged, this, &AlbumModel::RefreshAlbum);
}

QModelIndex AlbumModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumns) return {};
  // Under the invisible root there is a single row, album 0, and no row at all while the curation
  // is empty.
  if (!parent.isValid())
    return row == 0 && !curation_.empty() ? createIndex(0, column, quintptr{0}) : QModelIndex();
  const auto& children = curation_.album(parent.internalId()).children;
  // Children hang from the first column alone, as Qt's tree views expect; the row test keeps the
  // subscript below inside the list.
  if (parent.column() != 0 || row >= static_cast<int>(children.size())) return {};
  return createIndex(row, column, quintptr{children[static_cast<std::size_t>(row)]});
}

QModelIndex AlbumModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  const std::ptrdiff_t up = curation_.album(child.internalId()).parent;
  return up < 0 ? QModelIndex() : IndexOf(static_cast<std::size_t>(up));
}

int AlbumModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return curation_.empty() ? 0 : 1;
  if (parent.column() != 0) return 0;
  return static_cast<int>(curation_.album(parent.internalId()).children.size());
}

int AlbumModel::columnCount(const QModelIndex&) const { return kColumns; }

QModelIndex AlbumModel::IndexOf(std::size_t album) const {
  if (album >= curation_.albums().size()) return {};
  const std::ptrdiff_t up = curation_.album(album).parent;
  if (up < 0) return createIndex(0, 0, quintptr{album});
  const auto& siblings = curation_.album(static_cast<std::size_t>(up)).children;
  // The row is not stored, so it is searched for among the siblings: with children {2, 5, 7},
  // album 5 gets row 1.
  const auto row = std::find(siblings.begin(), siblings.end(), album) - siblings.begin();
  return createIndex(static_cast<int>(row), 0, quintptr{album});
}

std::optional<std::size_t> AlbumModel::AlbumOf(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  return static_cast<std::size_t>(index.internalId());
}

QVariant AlbumModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const std::size_t album = index.internalId();
  const CuratedAlbum& shown = curation_.album(album);
  const std::string title(TrimWhitespace(curation_.AlbumValue(album, AlbumField::kTitle)));
  const int photos = curation_.ShownCount(album);
  // `photos` in the album counts the excluded ones too: 10 there and 8 shown make 2 left out.
  const int leftOut = static_cast<int>(shown.photos.size()) - photos;
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == kPhotosColumn) return photos;
      // The title was trimmed above, so one made of spaces alone also falls back to the folder's
      // name.
      return title.empty() ? FileNameText(shown.name) : QString::fromUtf8(title);
    case Qt::ToolTipRole: {
      // The tip is shown as rich text, so names are escaped to keep a "<" or "&" in them literal.
      QStringList lines{FileNameText(shown.folder).toHtmlEscaped()};
      if (!title.empty()) lines << FileNameText(shown.name).toHtmlEscaped();
      lines << (photos == 1 ? tr("1 photo") : tr("%1 photos").arg(photos));
      if (leftOut > 0) {
        lines << (leftOut == 1 ? tr("1 photo left out") : tr("%1 photos left out").arg(leftOut));
      }
      if (shown.problem) lines << FileNameText(shown.problem->Message()).toHtmlEscaped();
      return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>")
          .arg(lines.join(QStringLiteral("<br>")));
    }
    case Qt::DecorationRole:
      if (index.column() != kAlbumColumn) return {};
      return QApplication::style()->standardIcon(shown.problem ? QStyle::SP_MessageBoxWarning
                                                               : QStyle::SP_DirIcon);
    case Qt::TextAlignmentRole:
      if (index.column() == kPhotosColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case kAlbumRole:
      return static_cast<int>(album);
    default:
      return {};
  }
}

QVariant AlbumModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kAlbumColumn ? tr("Album") : tr("Photos");
}

void AlbumModel::RefreshAlbum(std::size_t album) {
  const QModelIndex first = IndexOf(album);
  if (!first.isValid()) return;
  // Both columns are announced, because an exclusion alters the count and a new title the name.
  emit dataChanged(first, first.siblingAtColumn(kPhotosColumn));
}

}  // namespace lumetry
