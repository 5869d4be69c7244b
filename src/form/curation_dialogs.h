// The two small dialogs of curating: a photo's title and caption, and an album's title,
// description and cover. Enter keeps what they show (Shift+Enter starts a new line of a longer
// text), Escape cancels.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace lumetry {

class PhotoTextDialog : public QDialog {
  Q_OBJECT

 public:
  // For one photo, or for `photos` at once: a field that differs among them shows empty, and
  // only a field that is edited is given to them all.
  PhotoTextDialog(const QString& title, const QString& caption, int photos,
                  QWidget* parent = nullptr);

  QString title() const;
  QString caption() const;
  bool titleEdited() const { return titleEdited_; }
  bool captionEdited() const { return captionEdited_; }
  QLineEdit* titleEdit() const { return titleEdit_; }
  QPlainTextEdit* captionEdit() const { return captionEdit_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* titleEdit_;
  QPlainTextEdit* captionEdit_;
  bool titleEdited_ = false;
  bool captionEdited_ = false;
};

class AlbumDialog : public QDialog {
  Q_OBJECT

 public:
  // `photos` are the album's, among which the cover is chosen; an empty cover is its first photo.
  AlbumDialog(const QString& album, const QString& title, const QString& description,
              const QString& cover, const QStringList& photos, QWidget* parent = nullptr);

  QString title() const;
  QString description() const;
  QString cover() const;  // empty for the first photo
  QLineEdit* titleEdit() const { return titleEdit_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* titleEdit_;
  QPlainTextEdit* descriptionEdit_;
  QComboBox* coverCombo_;
};

}  // namespace lumetry
