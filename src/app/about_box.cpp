/*
 * Builds the whole About dialog in its constructor: an icon beside a column of plain-text labels,
 * with an OK button below. Every length comes from the dialog's font through DialogUnits, so the
 * layout grows with the text. The contact and library sections appear only when there is something
 * to show in them.
 */
#include "app/about_box.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "form/artwork.h"
#include "form/dialog_units.h"
#include "form/product.h"

namespace lumetry {
namespace {

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // names and addresses are never markup
  return label;
}

}  // namespace

AboutBox::AboutBox(const std::vector<std::string>& libraries, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("About %1").arg(QString::fromUtf8(product::kDisplayName)));
  setWindowIcon(AppIcon());
  const DialogUnits units(font());

  auto* icon = new QLabel(this);
  const int iconSide = units.x(20);
  // Passing the screen's pixel ratio gives a pixmap with enough pixels to stay sharp on a
  // high-density display, while the label keeps its size in logical units.
  icon->setPixmap(AppIcon().pixmap(QSize(iconSide, iconSide), devicePixelRatioF()));
  icon->setFixedSize(iconSide, iconSide);

  // Has no parent yet; the grid takes ownership when the column is added to it below.
  auto* texts = new QVBoxLayout;
  texts->setSpacing(units.y(7));
  texts->addWidget(PlainLabel(
      QStringLiteral("%1 %2").arg(QString::fromUtf8(product::kDisplayName), LUMETRY_VERSION),
      this));
  texts->addWidget(PlainLabel(QString::fromUtf8(product::kNotice), this));
  texts->addWidget(PlainLabel(QString::fromUtf8(product::kAuthor), this));

  const QString contact = QString::fromUtf8(product::kContactAddress);
  // Without an address the heading is left out as well, so it never stands over nothing.
  if (!contact.isEmpty()) {
    texts->addSpacing(units.y(13));
    texts->addWidget(PlainLabel(tr("Email comments and questions to:"), this));
    auto* address = PlainLabel(contact, this);
    // Lets the address be selected and copied, which a QLabel does not allow by default.
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(address);
  }

  if (!libraries.empty()) {
    QStringList lines;
    for (const std::string& library : libraries) lines << QString::fromStdString(library);
    texts->addSpacing(units.y(13));
    texts->addWidget(PlainLabel(tr("Imaging libraries:"), this));
    // One label holds all the lines, so a single indent shifts the whole list under its heading.
    auto* list = PlainLabel(lines.join(u'\n'), this);
    list->setIndent(units.x(4));
    texts->addWidget(list);
  }

  // The viewers' files go out with every gallery that uses them, so their authors are credited
  // here too; the versions are those under third_party/.
  texts->addSpacing(units.y(13));
  texts->addWidget(PlainLabel(tr("Gallery viewers:"), this));
  auto* viewer = PlainLabel(QStringLiteral("lightbox2 2.12.0 (MIT), with jQuery 3.7.1 (MIT)\n"
                                           "PhotoSwipe 5.4.4 (MIT)"),
                            this);
  viewer->setIndent(units.x(4));
  texts->addWidget(viewer);
  // Takes up any spare height, so the labels stay together at the top.
  texts->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // Enter presses this button, and its accepted signal closes the dialog.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(units.x(11), units.y(10), units.x(7), units.y(7));
  grid->setHorizontalSpacing(units.x(9));
  grid->setVerticalSpacing(units.y(7));
  grid->addWidget(icon, 0, 0, Qt::AlignTop);
  grid->addLayout(texts, 0, 1);
  // Spans both columns, so the button lines up with the dialog's edge and not with the text
  // column.
  grid->addWidget(buttons, 1, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, units.x(216));
  // Holds the dialog at its size hint, so the user cannot resize it. The minimum width of the text
  // column above therefore sets how narrow it can be, and longer text widens it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace lumetry
