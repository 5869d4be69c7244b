// Dialog units: the layout unit of the form and the About box, a quarter of the average
// character width across and an eighth of the character height down, so the layout scales with
// the font instead of being tied to one screen's pixels.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace lumetry {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int x(int units) const;  // horizontal units to pixels
  int y(int units) const;  // vertical units to pixels
  QSize size(int width, int height) const;
  QRect rect(int left, int top, int width, int height) const;

  int charWidth() const { return charWidth_; }
  int charHeight() const { return charHeight_; }

 private:
  int charWidth_;
  int charHeight_;
};

}  // namespace lumetry
