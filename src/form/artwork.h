// Lumetry's own pictures, drawn in code so that every size is sharp and nothing depends on an
// image plug-in: the program icon (a framed landscape photograph before a second, tilted print)
// and the quarter-turn arrows of the drop targets. dist/icons/io.github.lumetry.Lumetry.svg draws
// the program icon with the same geometry.
#pragma once

#include <QIcon>
#include <QRectF>

class QPainter;

namespace lumetry {

enum class TurnDirection { kLeft, kRight };

void PaintAppIcon(QPainter& painter, const QRectF& box);
void PaintTurnArrow(QPainter& painter, const QRectF& box, TurnDirection direction);

// Icons that paint themselves at whatever size is asked for.
QIcon AppIcon();
QIcon TurnArrowIcon(TurnDirection direction);

}  // namespace lumetry
