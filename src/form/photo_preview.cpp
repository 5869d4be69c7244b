/*
 * Shows one photo large with its texts below. Show() sets the texts at once and starts a worker
 * only when the photo's key is new; the finished watcher stores the image and the turn it was made
 * with, and ShowPicture() fits it to the label. image_ stays as made, so another turn or size
 * needs no new decoding.
 */
#include "form/photo_preview.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "gallery/site/gallery_page.h"

namespace lumetry {
namespace {

// The longest side a preview is made at: about the most it is shown at.
constexpr int kPreviewSide = 1200;

QLabel* TextLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);  // a photo's texts are text, markup in them included
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

PhotoPreview::PhotoPreview(QWidget* parent)
    : QWidget(parent), records_(std::make_shared<CopyRecords>()) {
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("previewPicture"));
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumSize(120, 90);
  // The label's pixmap is sized from the label itself; were its size hint heeded, a large picture
  // would keep the layout from shrinking.
  picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  title_ = TextLabel(this, "previewTitle");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  caption_ = TextLabel(this, "previewCaption");
  line_ = TextLabel(this, "previewLine");
  line_->setForegroundRole(QPalette::PlaceholderText);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(picture_, 1);
  for (QLabel* label : {title_, caption_, line_}) layout->addWidget(label);
  connect(&watcher_, &QFutureWatcher<Thumbnail>::finished, this, [this] {
    const Thumbnail made = watcher_.result();
    image_ = made.image;
    made_ = made.turned;
    ShowPicture();
  });
}

PhotoPreview::~PhotoPreview() {
  // Asked to stop first, then waited for, so that the current worker does not outlive the widget.
  stop_.request_stop();
  watcher_.waitForFinished();
}

void PhotoPreview::Show(const ThumbnailSource& source, Turn turn, const imaging::PhotoText& text,
                        bool excluded) {
  ShowText(text, excluded);
  turn_ = turn;
  // Same photo: only the turn or texts can differ, so the picture at hand, or the one still being
  // made, will do.
  if (source.key == key_) {
    ShowPicture();
    return;
  }
  key_ = source.key;
  // The old picture goes at once, or it would stand above the new photo's texts until the worker
  // is done.
  image_ = QImage();
  picture_->clear();
  stop_.request_stop();
  stop_ = std::stop_source();
  // The worker shares ownership of the records, and the watcher now reports this run instead of
  // the earlier one.
  watcher_.setFuture(QtConcurrent::run([source, records = records_, stop = stop_.get_token()] {
    return MakePicture(source, CopyKind::kMedium, kPreviewSide, *records, stop);
  }));
}

void PhotoPreview::ShowText(const imaging::PhotoText& text, bool excluded) {
  const auto shown = [](const std::optional<imaging::FoundText>& found) {
    return found ? QString::fromUtf8(found->text) : QString();
  };
  title_->setText(shown(text.title));
  caption_->setText(shown(text.caption));
  QString line = QString::fromUtf8(ExposureLine(text));
  if (excluded)
    line = line.isEmpty() ? tr("Left out of the page")
                          : tr("Left out of the page") + QStringLiteral(" \u00b7 ") + line;
  line_->setText(line);
  // Empty lines are hidden, which leaves their room to the picture.
  for (QLabel* label : {title_, caption_, line_}) label->setVisible(!label->text().isEmpty());
}

void PhotoPreview::ShowTurn(Turn turn) {
  turn_ = turn;
  ShowPicture();
}

void PhotoPreview::Clear() {
  stop_.request_stop();
  // Without a key, showing the same photo again counts as new and makes its picture afresh.
  key_.clear();
  image_ = QImage();
  picture_->clear();
  for (QLabel* label : {title_, caption_, line_}) {
    label->clear();
    label->hide();
  }
}

void PhotoPreview::Reload() {
  // The picture stays up; the empty key only makes the next Show() start a worker, which finds the
  // records cleared.
  key_.clear();
  records_->Clear();
}

void PhotoPreview::ShowPicture() {
  if (image_.isNull()) {
    picture_->clear();
    return;
  }
  const QImage turned = TurnedImage(image_, made_, turn_);
  const qreal ratio = devicePixelRatioF();
  // Counted in device pixels: a 300 by 200 label at ratio 2 has room for 600 by 400, so a 1200 by
  // 900 picture becomes 533 by 400.
  QSize room = picture_->size() * ratio;
  // Brought down to the room it has, never up past its own size.
  QSize size = turned.size();
  if (size.width() > room.width() || size.height() > room.height()) {
    size = size.scaled(room, Qt::KeepAspectRatio);
  }
  QPixmap pixmap =
      QPixmap::fromImage(turned.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  // Without this the label would take device pixels for logical ones and draw the picture too
  // large on a scaled display.
  pixmap.setDevicePixelRatio(ratio);
  picture_->setPixmap(pixmap);
}

void PhotoPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ShowPicture();
}

QString PhotoPreview::titleText() const { return title_->text(); }
QString PhotoPreview::captionText() const { return caption_->text(); }
QString PhotoPreview::lineText() const { return line_->text(); }

}  // namespace lumetry
