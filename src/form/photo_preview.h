// The selected photo, larger: its medium copy where the gallery has one, else the photo reduced
// as it is decoded, off the UI thread; turned as it will be, and under it its title, caption,
// date and camera line as the page shows them.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>
#include <memory>
#include <stop_token>

#include "form/thumbnail_cache.h"
#include "imaging/metadata/photo_text.h"

class QLabel;

namespace lumetry {

class PhotoPreview : public QWidget {
  Q_OBJECT

 public:
  explicit PhotoPreview(QWidget* parent = nullptr);
  ~PhotoPreview() override;

  // Shows the photo of `source`, turned `turn`, with `text` under it.
  void Show(const ThumbnailSource& source, Turn turn, const imaging::PhotoText& text,
            bool excluded);
  // The same photo with other texts or another turn.
  void ShowText(const imaging::PhotoText& text, bool excluded);
  void ShowTurn(Turn turn);
  void Clear();
  // The copies may have been made anew: the next Show() reads its photo's again.
  void Reload();

  // What it shows, for tests and accessibility.
  QString titleText() const;
  QString captionText() const;
  QString lineText() const;
  bool pictureShown() const { return !image_.isNull(); }
  const QString& shownKey() const { return key_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPicture();

  QLabel* picture_;
  QLabel* title_;
  QLabel* caption_;
  QLabel* line_;
  QString key_;
  QImage image_;  // as made: turned as its copy was
  Turn made_ = Turn::kNone;
  Turn turn_ = Turn::kNone;
  std::shared_ptr<CopyRecords> records_;
  std::stop_source stop_;
  QFutureWatcher<Thumbnail> watcher_;
};

}  // namespace lumetry
