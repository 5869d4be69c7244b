#include "form/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>

namespace lumetry {
namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int ScaleRounded(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average over the 52 letters rather than QFontMetrics::averageCharWidth(): that is the
  // font's own claim, which many fonts leave far from the width of real text.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  charWidth_ = std::max(1, (letters / 26 + 1) / 2);
  charHeight_ = std::max(1, metrics.height());
}

int DialogUnits::x(int units) const { return ScaleRounded(units, charWidth_, 4); }
int DialogUnits::y(int units) const { return ScaleRounded(units, charHeight_, 8); }

QSize DialogUnits::size(int width, int height) const { return {x(width), y(height)}; }

QRect DialogUnits::rect(int left, int top, int width, int height) const {
  return {x(left), y(top), x(width), y(height)};
}

}  // namespace lumetry
