// A push button drawn as a web link: underlined blue text on the button-face colour, red while
// pressed, with a pointing hand over it. Clicks and Space work as on any button.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace lumetry {

class HyperlinkButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit HyperlinkButton(QWidget* parent = nullptr);
  explicit HyperlinkButton(const QString& text, QWidget* parent = nullptr);

  static constexpr QColor kLinkColour{0, 0, 255};
  static constexpr QColor kPressedColour{255, 0, 0};

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Read once: a later change of the palette is not followed, as with other colours the form
  // takes when it is built.
  QColor backgroundColor_;
  QFont linkFont_;
};

}  // namespace lumetry
