/*
 * Feeds the grid with one album's photos and paints each item. SetAlbum() lists the photos in the
 * album's own order at once, then a worker reads their texts; when it finishes, Arrange() puts the
 * rows in the chosen order and textsReady goes out. rows_ and rowOf_ are inverse maps between rows
 * and places in the album's list, while texts_ and byKey_ hold to those places, so a new order
 * changes only the first two. Thumbnails are requested when data() misses one, and the cache's
 * ready signal makes the view ask again.
 */
#include "form/photo_model.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "base/files.h"
#include "base/text.h"
#include "form/curation.h"
#include "form/file_names.h"
#include "form/thumbnail_cache.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/own_files.h"

namespace lumetry {
namespace {

// The kept texts of a gallery are a help only: one larger than this is not read.
constexpr std::uint64_t kMaxKeptTexts = 256 << 20;

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

std::vector<PhotoTexts> ReadAlbumTexts(const std::string& folder,
                                       const std::vector<std::string>& names, int jobs,
                                       std::stop_token stop) {
  // One slot for each name; a slot left empty means the gathering below has no kept text for that
  // photo. Without a readable texts file all of them stay empty.
  std::vector<std::optional<imaging::PhotoText>> known(names.size());
  const auto bytes =
      ReadRegularFile(folder + kSeparator + std::string(kPhotoTextsName), kMaxKeptTexts, "texts");
  if (bytes) {
    const auto kept = ReadKeptTexts(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    for (std::size_t i = 0; i < names.size() && !kept.empty(); ++i) {
      const auto found = kept.find(names[i]);
      if (found == kept.end()) continue;
      // A kept text counts only while the photo's stamp equals the one stored with it, so a photo
      // changed since then does not show its old texts.
      if (TargetStampOf(folder + kSeparator + names[i]) == found->second.stamp) {
        known[i] = found->second.text;
      }
    }
  }
  return GatherPhotoTexts(folder, names, known, jobs, true, "", std::move(stop));
}

PhotoModel::PhotoModel(Curation& curation, ThumbnailCache& thumbnails, QObject* parent)
    : QAbstractListModel(parent), curation_(curation), thumbnails_(thumbnails) {
  connect(&thumbnails_, &ThumbnailCache::ready, this, [this](const QString& key) {
    const auto found = byKey_.find(key);
    // The cache may finish a thumbnail for an album no longer shown; its key is not in byKey_
    // then.
    if (found == byKey_.end()) return;
    const QModelIndex at = index(rowOf_[found.value()]);
    emit dataChanged(at, at, {kThumbnailRole});
  });
  connect(&curation_, &Curation::photoChanged, this, &PhotoModel::PhotoChanged);
  // An album index means nothing in newly loaded albums, so the model shows none until SetAlbum()
  // is called again.
  connect(&curation_, &Curation::loaded, this, [this] { SetAlbum(std::nullopt); });
  connect(&textsWatcher_, &QFutureWatcher<std::vector<PhotoTexts>>::finished, this, [this] {
    std::vector<PhotoTexts> texts = textsWatcher_.result();
    // texts_ is indexed by place in the album's list, so the counts must agree. After a switch to
    // an empty album or none, no new future replaces the stopped one, and its result can still
    // arrive here.
    if (texts.size() != names().size()) return;
    texts_ = std::move(texts);
    Arrange();
    if (!rows_.empty()) {
      // Arrange() signals nothing when the order stays the same, yet the tooltips now have titles
      // and captions to show.
      emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::ToolTipRole});
    }
    emit textsReady();
  });
}

PhotoModel::~PhotoModel() {
  // The stop request comes first to shorten the wait; the wait keeps the current reader from
  // outliving the model.
  textsStop_.request_stop();
  textsWatcher_.waitForFinished();
}

const std::vector<std::string>& PhotoModel::names() const {
  // The result is a reference, so an album of none needs an empty list that outlives the call.
  static const std::vector<std::string> none;
  return album_ ? curation_.album(*album_).photos : none;
}

void PhotoModel::SetAlbum(std::optional<std::size_t> album) {
  // Stopped here and not in ReadTexts(), so that the old read also ends when the new album is
  // empty or none.
  textsStop_.request_stop();
  beginResetModel();
  // An index past the last album counts as none, so later code may use *album_ unchecked once
  // album_ is set.
  album_ = album && *album < curation_.albums().size() ? album : std::nullopt;
  // Empty texts_ marks the texts as unread. Until they come the rows keep the list's order, even
  // if order_ asks for another.
  texts_.clear();
  byKey_.clear();
  const std::vector<std::string>& shown = names();
  rows_.resize(shown.size());
  rowOf_.resize(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    rows_[i] = i;
    rowOf_[i] = static_cast<int>(i);
    // The value is the place in the list, not the row, so it stays right when Arrange() moves
    // rows; the key must be built as data() builds it for its request.
    byKey_.insert(FileNameText(curation_.PhotoPath(*album_, shown[i])), i);
  }
  endResetModel();
  if (!shown.empty()) ReadTexts();
}

void PhotoModel::SetOrder(PhotoOrder order) {
  if (order == order_) return;
  // Before the texts are read this only remembers the order; the finished read applies it through
  // Arrange().
  order_ = order;
  Arrange();
}

void PhotoModel::ReadTexts() {
  // A stop source cannot be reset once asked to stop, so each read gets a new one.
  textsStop_ = std::stop_source();
  const std::string folder = curation_.album(*album_).folder;
  const std::vector<std::string> shown = names();
  // One thread is left for the UI, but at least one job runs: 8 threads give 7 jobs, and 1 gives
  // 1.
  const int jobs = std::max(1, QThread::idealThreadCount() - 1);
  // The worker gets copies of the folder and names, so it never touches the curation, which the UI
  // thread may change meanwhile.
  textsWatcher_.setFuture(QtConcurrent::run([folder, shown, jobs, stop = textsStop_.get_token()] {
    return ReadAlbumTexts(folder, shown, jobs, stop);
  }));
}

// The rows in the page's order, the selection and the current photo kept on their photos.
void PhotoModel::Arrange() {
  const std::vector<std::size_t> order =
      texts_.empty() ? rows_ : PageOrder(names(), texts_, order_);
  std::vector<std::size_t> wanted = order;
  // By name, or without texts, the list's own order is the answer, and it replaces what was
  // computed above.
  if (texts_.empty() || order_ == PhotoOrder::kName) {
    wanted.resize(names().size());
    for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i] = i;
  }
  if (wanted == rows_) return;
  emit layoutAboutToBeChanged();
  std::vector<int> newRow(wanted.size());
  // Inverts the order: wanted {2, 0, 1} shows photo 2 in row 0 and gives newRow {1, 2, 0}.
  for (std::size_t row = 0; row < wanted.size(); ++row) newRow[wanted[row]] = static_cast<int>(row);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  for (const QModelIndex& was : before) {
    // rows_ must still hold the old order here, as it tells which photo the index stood on. Going
    // from {0, 1, 2} to {2, 0, 1}, an index on row 2 held photo 2 and moves to row 0.
    after << index(newRow[rows_[static_cast<std::size_t>(was.row())]], was.column());
  }
  rows_ = std::move(wanted);
  rowOf_ = std::move(newRow);
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

int PhotoModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: only the invisible root has rows, so a valid parent has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The row must be within rowCount(); it is not checked.
const std::string& PhotoModel::NameAt(int row) const { return names()[IndexAt(row)]; }

std::optional<int> PhotoModel::RowOf(const std::string& name) const {
  // Searches by name through the rows, so the cost grows with the album; nothing is returned for a
  // name the album lacks.
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (names()[rows_[row]] == name) return static_cast<int>(row);
  }
  return std::nullopt;
}

const PhotoTexts* PhotoModel::OwnTextsAt(int row) const {
  // The pointer leads into texts_ and holds only until the next SetAlbum() or finished read.
  return texts_.empty() ? nullptr : &texts_[IndexAt(row)];
}

imaging::PhotoText PhotoModel::ShownText(int row) const {
  imaging::PhotoText shown;
  if (const PhotoTexts* own = OwnTextsAt(row)) shown = own->text;
  // The photo's own texts go in first and the album's given ones are applied over them. Before the
  // texts are read, only given ones can appear. An album must be set.
  TakeGivenTexts(curation_.OwnOf(*album_), NameAt(row), shown);
  return shown;
}

QVariant PhotoModel::data(const QModelIndex& at, int role) const {
  if (!at.isValid() || !album_ || at.row() >= rowCount()) return {};
  const std::string& name = NameAt(at.row());
  const std::size_t album = *album_;
  switch (role) {
    case Qt::DisplayRole:
    case kNameRole:
      return FileNameText(name);
    case Qt::ToolTipRole: {
      // A tooltip takes rich text for markup: the texts are the photo's, shown as text.
      QStringList lines{FileNameText(name).toHtmlEscaped()};
      const imaging::PhotoText shown = ShownText(at.row());
      for (const auto* text : {&shown.title, &shown.caption}) {
        if (*text) lines << Utf8((*text)->text).toHtmlEscaped();
      }
      if (curation_.IsExcluded(album, name)) lines << tr("Left out of the page");
      return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>")
          .arg(lines.join(QStringLiteral("<br>")));
    }
    case kThumbnailRole: {
      const QString key = FileNameText(curation_.PhotoPath(album, name));
      const Thumbnail* made = thumbnails_.Find(key);
      if (!made) {
        // The view gets a null image for now; when the thumbnail is ready, dataChanged makes it
        // ask for this role again.
        thumbnails_.Request(
            {key, curation_.PhotoPath(album, name), curation_.album(album).folder, name});
        return QImage();
      }
      // The copy may already be turned, so both its turn and the wanted one are passed. A new turn
      // thus needs no new thumbnail.
      return TurnedImage(made->image, made->turned, curation_.TurnOf(album, name));
    }
    case kExcludedRole:
      return curation_.IsExcluded(album, name);
    case kTurnRole:
      return static_cast<int>(curation_.TurnOf(album, name));
    case kGivenTextRole:
      return curation_.GivenText(album, name, PhotoField::kTitle).has_value() ||
             curation_.GivenText(album, name, PhotoField::kCaption).has_value();
    default:
      return {};
  }
}

void PhotoModel::PhotoChanged(std::size_t album, const std::string& name) {
  // With no album shown, album_ equals no index, so the change is ignored.
  if (album != album_) return;
  if (const auto row = RowOf(name)) {
    const QModelIndex at = index(*row);
    // Without a list of roles, the view takes all of them as changed: turn, exclusion and texts
    // alike.
    emit dataChanged(at, at);
  }
}

void PhotoModel::ReloadThumbnail(const std::string& name) {
  if (!album_) return;
  // Forgotten before the signal: the repaint then misses the cache in data() and requests the
  // thumbnail anew.
  thumbnails_.Forget(FileNameText(curation_.PhotoPath(*album_, name)));
  if (const auto row = RowOf(name)) {
    const QModelIndex at = index(*row);
    emit dataChanged(at, at, {kThumbnailRole});
  }
}

PhotoDelegate::PhotoDelegate(int side, QObject* parent)
    : QStyledItemDelegate(parent), side_(side) {}

QSize PhotoDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const int pad = 6;
  // Three pads stand above the picture, between it and the name, and below the name. A side of 160
  // with a 16-pixel font gives 172 by 194. paint() uses the same pad, and the two must agree.
  return {side_ + 2 * pad, side_ + option.fontMetrics.height() + 3 * pad};
}

void PhotoDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // The item's background: the selection's colour behind the whole item, picture and name, as
  // the palette has it for a window in front or behind; the style's hover look; the focus frame.
  const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(option.rect.adjusted(1, 1, -1, -1),
                      option.palette.brush(group, QPalette::Highlight));
  } else {
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  }
  if (opt.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    // Copies only the base part, such as state and palette, since opt is another kind of option.
    focus.QStyleOption::operator=(opt);
    focus.rect = option.rect.adjusted(1, 1, -1, -1);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }

  const int pad = 6;
  const QRect box(option.rect.left() + (option.rect.width() - side_) / 2, option.rect.top() + pad,
                  side_, side_);
  const bool excluded = index.data(PhotoModel::kExcludedRole).toBool();
  const QImage image = index.data(PhotoModel::kThumbnailRole).value<QImage>();
  // The view paints its other items with this painter, so the opacity, pen, brush and font set
  // below must be undone at the end.
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setRenderHint(QPainter::Antialiasing);
  QRect picture = box;
  if (image.isNull()) {
    // Not made yet: a frame where it comes.
    QColor frame = option.palette.color(QPalette::Mid);
    frame.setAlpha(60);
    painter->fillRect(box.adjusted(8, 8, -8, -8), frame);
  } else {
    // At its own size where it fits (a small copy is sharpest so), else brought down to fit.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Image pixels are device pixels: at a ratio of 2, a 320 by 240 image takes 160 by 120 here.
    QSize fitted = (QSizeF(image.size()) / ratio).toSize();
    if (fitted.width() > box.width() || fitted.height() > box.height()) {
      fitted = fitted.scaled(box.size(), Qt::KeepAspectRatio);
    }
    picture = QRect(QPoint(box.left() + (box.width() - fitted.width()) / 2,
                           box.top() + (box.height() - fitted.height()) / 2),
                    fitted);
    if (excluded) painter->setOpacity(0.3);
    painter->drawImage(picture, image);
    // Back to full strength, so the strike, the mark and the name are not dimmed with the picture.
    painter->setOpacity(1.0);
  }
  if (excluded) {
    // Struck through, corner to corner, in a red that shows on light and dark pictures.
    QPen pen(QColor(200, 30, 30));
    pen.setWidth(3);
    painter->setPen(pen);
    painter->drawLine(picture.bottomLeft(), picture.topRight());
  }
  if (index.data(PhotoModel::kGivenTextRole).toBool()) {
    // A title or caption of its own: a speech mark at the picture's top right.
    const QRect mark(picture.right() - 17, picture.top() + 3, 14, 11);
    QPainterPath bubble;
    bubble.addRoundedRect(mark, 3, 3);
    // The bubble's tail is a second, open subpath; filling closes it, while the outline leaves out
    // its top edge.
    bubble.moveTo(mark.left() + 3, mark.bottom());
    bubble.lineTo(mark.left() + 3, mark.bottom() + 4);
    bubble.lineTo(mark.left() + 7, mark.bottom());
    // Amber, outlined: it shows on a light or dark picture and on the selection alike.
    painter->setPen(QPen(QColor(90, 60, 0), 1));
    painter->setBrush(QColor(255, 196, 0));
    painter->drawPath(bubble);
  }
  QFont font = option.font;
  font.setStrikeOut(excluded);
  painter->setFont(font);
  const bool selected = option.state & QStyle::State_Selected;
  painter->setPen(
      option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  const QRect textRect(option.rect.left() + 2, box.bottom() + pad, option.rect.width() - 4,
                       option.fontMetrics.height());
  // Cutting the middle keeps the start of the name and its extension in sight.
  painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignTop,
                    option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                  Qt::ElideMiddle, textRect.width()));
  painter->restore();
}

}  // namespace lumetry
