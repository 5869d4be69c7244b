// Writes the program icon as PNG files for the desktop's icon theme, one folder per size
// (<out>/<n>x<n>/apps/<the program's desktop name>.png, product::kDesktopId), and the same sizes
// as <out>/lumetry.ico for the Windows program file, all from the same drawing the window uses.
#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>
#include <cstdio>

#include "form/artwork.h"
#include "form/product.h"

namespace {

// An .ico file of PNG pictures, as Windows reads them since Vista: a header, one 16-byte entry
// per picture (a width of 0 standing for 256), then the pictures.
QByteArray IcoFile(const QList<QByteArray>& pngs, const QList<int>& sizes) {
  QByteArray ico;
  QDataStream out(&ico, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint16(0) << quint16(1) << quint16(pngs.size());
  quint32 offset = 6 + 16 * pngs.size();
  for (qsizetype i = 0; i < pngs.size(); ++i) {
    const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
    out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
        << quint32(pngs[i].size()) << offset;
    offset += pngs[i].size();
  }
  for (const QByteArray& png : pngs) out.writeRawData(png.constData(), int(png.size()));
  return ico;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: lumetry-icon-export OUTPUT-FOLDER\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QList<int> sizes = {16, 32, 48, 64, 128, 256};
  QList<QByteArray> pngs;
  for (int size : sizes) {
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
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
      std::fprintf(stderr, "lumetry-icon-export: cannot draw the %dx%d icon\n", size, size);
      return 1;
    }
    pngs << png;
    QFile file(path);
    if (!out.mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size() ||
        !file.flush()) {
      std::fprintf(stderr, "lumetry-icon-export: %s: cannot write the icon\n", qPrintable(path));
      return 1;
    }
  }
  const QString icoPath = out.filePath(QStringLiteral("lumetry.ico"));
  QFile ico(icoPath);
  const QByteArray icoBytes = IcoFile(pngs, sizes);
  if (!ico.open(QIODevice::WriteOnly) || ico.write(icoBytes) != icoBytes.size() || !ico.flush()) {
    std::fprintf(stderr, "lumetry-icon-export: %s: cannot write the icon\n", qPrintable(icoPath));
    return 1;
  }
  return 0;
}
