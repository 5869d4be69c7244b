#include "form/artwork.h"

#include <QFont>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetry {
namespace {

const QColor kArrowInk(0x1f, 0x3f, 0x7f);

class PaintedIconEngine : public QIconEngine {
 public:
  using Painter = void (*)(QPainter&, const QRectF&, int);

  PaintedIconEngine(Painter painter, int variant) : painter_(painter), variant_(variant) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    if (mode == QIcon::Disabled) painter->setOpacity(0.4);
    painter_(*painter, QRectF(rect), variant_);
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return picture;
  }

  QIconEngine* clone() const override { return new PaintedIconEngine(painter_, variant_); }

 private:
  Painter painter_;
  int variant_;
};

}  // namespace

// The program icon: a framed landscape photograph (sky, sun, a snow-capped peak and green hills)
// in front of a second, tilted print, which together say "photographs, several of them". All
// geometry is on a 256-unit square and is repeated number for number in
// dist/icons/io.github.lumetry.Lumetry.svg; change the two together.
namespace {
namespace app_icon {

constexpr QRectF kFront(16, 80, 208, 160);
constexpr QRectF kBack(56, 24, 184, 144);
constexpr double kBackTurnDegrees = 10;  // clockwise, about the back print's centre
constexpr double kShadowDrop = 6;
constexpr double kOutline = 4;  // the ink line round each print
constexpr double kMount = 12;   // the white border inside that line
constexpr QPointF kSun(172, 126);
constexpr double kSunRadius = 17;
constexpr double kHorizon = 200;  // where the sky, light towards the hills, is palest

const QColor kInk(0x2f, 0x3b, 0x4c);
const QColor kShadow(0, 0, 0, 0x38);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kBackPaper(0xf3, 0xef, 0xe6);
const QColor kDuskTop(0xff, 0xcf, 0x70);
const QColor kDuskBottom(0xf0, 0x7c, 0x4a);
const QColor kSkyTop(0x2f, 0x80, 0xd8);
const QColor kSkyBottom(0x9f, 0xd3, 0xf7);
const QColor kSunYellow(0xff, 0xd4, 0x3b);
const QColor kPeak(0x45, 0x62, 0x8c);
const QColor kSnow(0xf4, 0xf8, 0xfc);
const QColor kHill(0x3f, 0x9b, 0x4f);
const QColor kNearHill(0x2d, 0x7a, 0x3c);

QPolygonF Polygon(std::initializer_list<QPointF> points) {
  return QPolygonF(QList<QPointF>(points));
}

// Units that cover a whole number of pixels, at least one: thin lines stay visible and the
// front print's edges stay sharp at 16 and 32 pixels.
double WholePixels(double units, double pixelsPerUnit) {
  return std::max(1.0, std::round(units * pixelsPerUnit)) / pixelsPerUnit;
}

// A print: the ink line, the white mount inside it, and `picture` filling what the mount
// leaves. Returns the picture's rectangle.
QRectF PaintPrint(QPainter& painter, const QRectF& print, const QColor& paper, double outline,
                  double mount, const QBrush& picture) {
  painter.fillRect(print, kInk);
  painter.fillRect(print.adjusted(outline, outline, -outline, -outline), paper);
  const double inset = outline + mount;
  const QRectF inside = print.adjusted(inset, inset, -inset, -inset);
  painter.fillRect(inside, picture);
  return inside;
}

void PaintBackPrint(QPainter& painter, double pixelsPerUnit) {
  painter.save();
  painter.translate(kBack.center());
  painter.rotate(kBackTurnDegrees);
  painter.translate(-kBack.center());
  QLinearGradient dusk(0, kBack.top(), 0, kBack.bottom());
  dusk.setColorAt(0, kDuskTop);
  dusk.setColorAt(1, kDuskBottom);
  PaintPrint(painter, kBack, kBackPaper, std::max(kOutline, 1 / pixelsPerUnit), kMount, dusk);
  painter.restore();
}

// Sun first, then the peak with its snow, then the two hills in front, all cut to the picture.
void PaintLandscape(QPainter& painter, const QRectF& picture) {
  painter.save();
  painter.setClipRect(picture);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kSunYellow);
  painter.drawEllipse(kSun, kSunRadius, kSunRadius);
  painter.setBrush(kPeak);
  painter.drawPolygon(
      Polygon({{32, 240}, {32, 196}, {64, 172}, {88, 186}, {132, 146}, {208, 204}, {208, 240}}));
  painter.setBrush(kSnow);
  painter.drawPolygon(
      Polygon({{132, 146}, {118, 159}, {126, 158}, {132, 164}, {139, 157}, {147, 160}}));
  painter.setBrush(kHill);
  painter.drawPolygon(Polygon({{32, 240}, {32, 206}, {82, 172}, {150, 240}}));
  painter.setBrush(kNearHill);
  painter.drawPolygon(Polygon({{112, 240}, {166, 192}, {208, 214}, {208, 240}}));
  painter.restore();
}

}  // namespace app_icon
}  // namespace

void PaintAppIcon(QPainter& painter, const QRectF& box) {
  using namespace app_icon;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(box.topLeft());
  painter.scale(box.width() / 256.0, box.height() / 256.0);
  const double pixelsPerUnit = std::min(box.width(), box.height()) / 256.0;

  PaintBackPrint(painter, pixelsPerUnit);
  painter.fillRect(kFront.translated(0, kShadowDrop), kShadow);
  QLinearGradient sky(0, kFront.top() + kOutline + kMount, 0, kHorizon);
  sky.setColorAt(0, kSkyTop);
  sky.setColorAt(1, kSkyBottom);
  const QRectF picture = PaintPrint(painter, kFront, kPaper, WholePixels(kOutline, pixelsPerUnit),
                                    WholePixels(kMount, pixelsPerUnit), sky);
  PaintLandscape(painter, picture);
  painter.restore();
}

// Three quarters of a circle with an arrow head at its end, turning the way the photo will
// turn, and "90" in the middle. The right-turn arrow runs clockwise from the top left; the
// left-turn arrow is its mirror image (the figures are not mirrored).
void PaintTurnArrow(QPainter& painter, const QRectF& box, TurnDirection direction) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  const double side = std::min(box.width(), box.height());
  const QPointF centre = box.center();

  painter.save();
  painter.translate(centre);
  painter.scale(side / 32.0, side / 32.0);
  if (direction == TurnDirection::kLeft) painter.scale(-1, 1);

  // Qt counts angles anticlockwise from three o'clock; the arc starts at 120 degrees (top left)
  // and sweeps 270 degrees clockwise, ending at 210 degrees (lower left).
  const double radius = 12;
  const double startDegrees = 120;
  const double sweepDegrees = -270;
  QPainterPath arc;
  const QRectF circle(-radius, -radius, 2 * radius, 2 * radius);
  arc.arcMoveTo(circle, startDegrees);
  arc.arcTo(circle, startDegrees, sweepDegrees + 30);  // leave room for the head
  QPen pen(kArrowInk, 2.6, Qt::SolidLine, Qt::FlatCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(arc);

  // The head: a triangle whose tip lies on the circle at the end angle, pointing along the
  // clockwise tangent.
  const double endRadians = (startDegrees + sweepDegrees) * std::numbers::pi / 180;
  const QPointF tip(radius * std::cos(endRadians), -radius * std::sin(endRadians));
  const QPointF tangent(std::sin(endRadians), std::cos(endRadians));  // clockwise, y down
  const QPointF normal(tangent.y(), -tangent.x());
  const QPointF base = tip - tangent * 7.5;
  QPolygonF head;
  head << tip << base + normal * 4.8 << base - normal * 4.8;
  painter.setPen(Qt::NoPen);
  painter.setBrush(kArrowInk);
  painter.drawPolygon(head);
  painter.restore();

  QFont figures;
  figures.setStyleHint(QFont::SansSerif);
  figures.setBold(true);
  figures.setPixelSize(std::max(5, static_cast<int>(side * 0.29)));
  painter.setFont(figures);
  painter.setPen(kArrowInk);
  painter.drawText(box, Qt::AlignCenter, QStringLiteral("90"));
  painter.restore();
}

QIcon AppIcon() {
  return QIcon(new PaintedIconEngine(
      [](QPainter& painter, const QRectF& box, int) { PaintAppIcon(painter, box); }, 0));
}

QIcon TurnArrowIcon(TurnDirection direction) {
  return QIcon(new PaintedIconEngine(
      [](QPainter& painter, const QRectF& box, int variant) {
        PaintTurnArrow(painter, box, static_cast<TurnDirection>(variant));
      },
      static_cast<int>(direction)));
}

}  // namespace lumetry
