/*
 * Builds two dialogs that edit values handed to their constructors and store nothing themselves.
 * Both get their multi-line box and their buttons from the same helpers, and each installs itself
 * as an event filter on that box, so that a plain Enter there ends in accept(). The values live in
 * the widgets, and the getters read them from there; for photos, two flags also tell which field
 * was touched.
 */
#include "form/curation_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lumetry {
namespace {

// Sized from the font: at least 50 average characters wide and four lines high plus 12 pixels, so
// a line spacing of 16 gives 76. Tab moves on to the next field instead of being typed into the
// text.
QPlainTextEdit* TextBox(const QString& text, QWidget* parent) {
  auto* box = new QPlainTextEdit(text, parent);
  box->setTabChangesFocus(true);
  box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 50);
  box->setFixedHeight(box->fontMetrics().lineSpacing() * 4 + 12);
  return box;
}

// Ok is the default button, so Enter in a single-line field presses it. The dialog owns the box,
// but the caller must still add it to a layout.
QDialogButtonBox* Buttons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Enter in a longer text keeps the dialog's texts, as it does in a line; Shift+Enter is a new line.
bool EnterKeeps(QDialog* dialog, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Only Shift is tested, since Enter on the number pad carries a keypad modifier of its own.
  if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
      (key->modifiers() & Qt::ShiftModifier)) {
    return false;
  }
  dialog->accept();
  // True swallows the key; otherwise the box would still insert a line break.
  return true;
}

}  // namespace

PhotoTextDialog::PhotoTextDialog(const QString& title, const QString& caption, int photos,
                                 QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(photos > 1 ? tr("Title and Caption of %1 Photos").arg(photos)
                            : tr("Title and Caption"));
  titleEdit_ = new QLineEdit(title, this);
  titleEdit_->setObjectName(QStringLiteral("photoTitle"));
  captionEdit_ = TextBox(caption, this);
  captionEdit_->setObjectName(QStringLiteral("photoCaption"));
  captionEdit_->installEventFilter(this);
  if (photos > 1) {
    titleEdit_->setPlaceholderText(tr("as each photo has it"));
    captionEdit_->setPlaceholderText(tr("as each photo has it"));
  }
  connect(titleEdit_, &QLineEdit::textEdited, this, [this] { titleEdited_ = true; });
  // QPlainTextEdit has no signal for user edits alone, and textChanged also fires when code sets
  // the text. The connection therefore comes after the caption is filled in. A flag once set stays
  // set, which tells a field emptied on purpose from one left alone.
  connect(captionEdit_, &QPlainTextEdit::textChanged, this, [this] { captionEdited_ = true; });
  auto* layout = new QFormLayout(this);
  layout->addRow(tr("&Title:"), titleEdit_);
  layout->addRow(tr("&Caption:"), captionEdit_);
  auto* note =
      new QLabel(tr("Shown as text on the page, before what the photo says of itself."), this);
  note->setWordWrap(true);
  note->setEnabled(false);
  layout->addRow(note);
  layout->addRow(Buttons(this));
  titleEdit_->selectAll();
}

QString PhotoTextDialog::title() const { return titleEdit_->text(); }
QString PhotoTextDialog::caption() const { return captionEdit_->toPlainText(); }

bool PhotoTextDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == captionEdit_ && EnterKeeps(this, event)) return true;
  return QDialog::eventFilter(watched, event);
}

AlbumDialog::AlbumDialog(const QString& album, const QString& title, const QString& description,
                         const QString& cover, const QStringList& photos, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Album %1").arg(album));
  titleEdit_ = new QLineEdit(title, this);
  titleEdit_->setObjectName(QStringLiteral("albumTitle"));
  descriptionEdit_ = TextBox(description, this);
  descriptionEdit_->setObjectName(QStringLiteral("albumDescription"));
  descriptionEdit_->installEventFilter(this);
  coverCombo_ = new QComboBox(this);
  coverCombo_->setObjectName(QStringLiteral("albumCover"));
  // Its data is empty, so cover() returns an empty string for it and not the translated label.
  coverCombo_->addItem(tr("(its first photo)"), QString());
  for (const QString& photo : photos) coverCombo_->addItem(photo, photo);
  // An empty cover finds entry 0. With photos a.jpg and b.jpg, cover b.jpg is entry 2, while c.jpg
  // is not found and gets appended as entry 3.
  if (const int at = coverCombo_->findData(cover); at >= 0) {
    coverCombo_->setCurrentIndex(at);
  } else if (!cover.isEmpty()) {
    coverCombo_->addItem(cover, cover);  // a photo no longer there, kept as it is
    coverCombo_->setCurrentIndex(coverCombo_->count() - 1);
  }
  auto* layout = new QFormLayout(this);
  layout->addRow(tr("&Title:"), titleEdit_);
  layout->addRow(tr("&Description:"), descriptionEdit_);
  layout->addRow(tr("C&over:"), coverCombo_);
  auto* note =
      new QLabel(tr("The title and description are markup on the page, as the form's."), this);
  note->setWordWrap(true);
  note->setEnabled(false);
  layout->addRow(note);
  layout->addRow(Buttons(this));
  titleEdit_->selectAll();
}

QString AlbumDialog::title() const { return titleEdit_->text(); }
QString AlbumDialog::description() const { return descriptionEdit_->toPlainText(); }
QString AlbumDialog::cover() const { return coverCombo_->currentData().toString(); }

bool AlbumDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == descriptionEdit_ && EnterKeeps(this, event)) return true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace lumetry
