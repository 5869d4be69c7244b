#include "form/hyperlink_button.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace lumetry {
namespace {

constexpr int kTextFlags =
    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;

QFont LinkFont() {
#ifdef _WIN32
  // Windows has no family named "Sans Serif", and without Arial falls back to a serif one: the
  // links take the sans-serif font of its dialogs.
  QFont font = QApplication::font();
#else
  QFont font(QStringLiteral("Sans Serif"));
#endif
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(14);
  font.setWeight(QFont::Normal);
  font.setUnderline(true);
  return font;
}

}  // namespace

HyperlinkButton::HyperlinkButton(QWidget* parent) : HyperlinkButton(QString(), parent) {}

HyperlinkButton::HyperlinkButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent),
      backgroundColor_(palette().color(QPalette::Button)),
      linkFont_(LinkFont()) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize HyperlinkButton::sizeHint() const {
  const QFontMetrics metrics(linkFont_);
  const QSize textSize = metrics.size(Qt::TextSingleLine | Qt::TextShowMnemonic, text());
  return {std::max(textSize.width(), metrics.averageCharWidth()), metrics.height()};
}

// No frame and no focus rectangle: the link looks the same focused, unfocused or disabled; only
// pressing changes it. Text that does not fit is cut at the edge without an ellipsis.
void HyperlinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), backgroundColor_);
  if (text().isEmpty()) return;
  painter.setClipRect(rect());
  painter.setFont(linkFont_);
  painter.setPen(isDown() ? kPressedColour : kLinkColour);
  painter.drawText(rect(), kTextFlags, text());
}

}  // namespace lumetry
