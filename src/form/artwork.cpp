#include "form/artwork.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>

namespace lumetry {
namespace {

const QColor kSquareBlue(0x1f, 0x5f, 0xbf);
const QColor kSquareEdge(0x15, 0x44, 0x8c);
const QColor kFrameGrey(0xb8, 0xb8, 0xb8);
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

// On a 256-unit square: white ground with a thin grey frame, and four 96-unit squares 24 in from
// the edges with 16 between them.
void PaintAppIcon(QPainter& painter, const QRectF& box) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(box.topLeft());
  painter.scale(box.width() / 256.0, box.height() / 256.0);

  // Below 32 pixels a 4-unit frame falls under one pixel; keep it at least one pixel wide.
  const double pixelsPerUnit = std::min(box.width(), box.height()) / 256.0;
  const double frame = std::max(4.0, 1.0 / pixelsPerUnit);
  painter.fillRect(QRectF(0, 0, 256, 256), kFrameGrey);
  painter.fillRect(QRectF(frame, frame, 256 - 2 * frame, 256 - 2 * frame), Qt::white);

  const double edge = std::max(4.0, 1.0 / pixelsPerUnit);
  for (double top : {24.0, 136.0}) {
    for (double left : {24.0, 136.0}) {
      painter.fillRect(QRectF(left, top, 96, 96), kSquareEdge);
      painter.fillRect(QRectF(left + edge, top + edge, 96 - 2 * edge, 96 - 2 * edge), kSquareBlue);
    }
  }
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
