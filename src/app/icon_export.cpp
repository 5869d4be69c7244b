// Writes the program icon as PNG files for the desktop's icon theme, one folder per size
// (<out>/<n>x<n>/apps/<the program's desktop name>.png, product::kDesktopId), from the same
// drawing the window uses.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>

#include "form/artwork.h"
#include "form/product.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: lumetry-icon-export OUTPUT-FOLDER\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    const QString path =
        out.filePath(folder + QLatin1Char('/') + QString::fromUtf8(lumetry::product::kDesktopId) +
                     QStringLiteral(".png"));
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      QPainter painter(&picture);
      lumetry::PaintAppIcon(painter, QRectF(0, 0, size, size));
    }
    if (!out.mkpath(folder) || !picture.save(path, "PNG")) {
      std::fprintf(stderr, "lumetry-icon-export: %s: cannot write the icon\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
