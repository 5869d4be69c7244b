#include "form/file_drop_target.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>

namespace lumetry {
namespace {

// Desktop entries are a few hundred bytes; anything much larger is not one we should parse.
constexpr qint64 kMaxDesktopEntryBytes = 64 * 1024;

// Undoes the escapes a desktop entry allows in string values: \s \n \t \r \\.
QString UnescapeDesktopValue(const QString& value) {
  QString text;
  text.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] != u'\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i].unicode()) {
      case 's':
        text += u' ';
        break;
      case 'n':
        text += u'\n';
        break;
      case 't':
        text += u'\t';
        break;
      case 'r':
        text += u'\r';
        break;
      default:
        text += value[i];
        break;
    }
  }
  return text;
}

// The file: URL of a desktop entry of Type=Link, as a local path; empty for any other file.
// Only the [Desktop Entry] group counts, and only the unlocalised URL key.
QString DesktopLinkTarget(const QString& path) {
  QFile file(path);
  if (file.size() > kMaxDesktopEntryBytes || !file.open(QIODevice::ReadOnly)) return {};
  bool inEntry = false;
  QString type;
  QString url;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = UnescapeDesktopValue(line.mid(equals + 1).trimmed());
    if (key == QLatin1String("Type")) type = value;
    if (key == QLatin1String("URL")) url = value;
  }
  if (type != QLatin1String("Link")) return {};
  const QUrl target(url);
  if (!target.isLocalFile()) return {};
  // "file:photo.jpg" names a file beside the entry.
  return QDir::cleanPath(QFileInfo(path).dir().absoluteFilePath(target.toLocalFile()));
}

}  // namespace

FileDropTarget::FileDropTarget(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAlignment(Qt::AlignCenter);
  setAcceptDrops(true);
}

void FileDropTarget::setIcon(const QIcon& icon) {
  icon_ = icon;
  UpdatePixmap();
}

void FileDropTarget::UpdatePixmap() {
  if (icon_.isNull()) {
    setPixmap({});
    return;
  }
  const QSize room = contentsRect().size();
  const int side = std::max(1, std::min(room.width(), room.height()));
  setPixmap(icon_.pixmap(QSize(side, side), devicePixelRatioF()));
}

void FileDropTarget::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  UpdatePixmap();
}

void FileDropTarget::Clear() {
  pathList_.clear();
  emit listChanged();
}

std::vector<std::string> FileDropTarget::rotationList() const {
  std::vector<std::string> paths;
  paths.reserve(pathList_.size());
  for (const QString& path : pathList_)
    paths.push_back(path.toStdString());  // UTF-8, as the core wants
  return paths;
}

QString FileDropTarget::resolveLink(const QString& path) {
  const QFileInfo info(path);
  // A Windows shortcut (.lnk), which isSymLink counts too, names its target inside; QFileInfo
  // reads it there (its canonical path would be the shortcut itself).
  if (info.isShortcut()) return info.symLinkTarget();
  if (info.isSymLink()) return info.canonicalFilePath();  // empty when the target is gone
  if (info.suffix() == QLatin1String("desktop") && info.isFile()) {
    const QString target = DesktopLinkTarget(path);
    if (target.isEmpty()) return {};
    const QFileInfo targetInfo(target);
    return targetInfo.isSymLink() ? targetInfo.canonicalFilePath() : target;
  }
  return {};
}

void FileDropTarget::AddPath(const QString& path) {
  QString candidate = path;
  if (const QString target = resolveLink(path); !target.isEmpty()) candidate = target;
  if (candidate.isEmpty()) return;
  // QFileInfo follows symbolic links, so a dangling one reads as missing.
  const QFileInfo info(candidate);
  if (!info.exists()) return;
  const bool wanted = acceptDirectories_ ? info.isDir() : info.isFile();
  if (wanted) pathList_.append(QDir::cleanPath(info.absoluteFilePath()));
}

void FileDropTarget::DropUrls(const QList<QUrl>& urls) {
  pathList_.clear();
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) AddPath(url.toLocalFile());
  }
  emit listChanged();
}

void FileDropTarget::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptDrops() && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FileDropTarget::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptDrops() && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FileDropTarget::dropEvent(QDropEvent* event) {
  // A drop can still be under way when a run starts; the list must not change under the run.
  if (!acceptDrops() || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  DropUrls(event->mimeData()->urls());
  event->acceptProposedAction();
}

void FileDropTarget::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void FileDropTarget::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (!click) return;
  Clear();
  emit clicked();
}

void FileDropTarget::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  Clear();
  emit clicked();
}

}  // namespace lumetry
