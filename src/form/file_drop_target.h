// A square icon that takes files dragged onto it from the file manager and keeps their full
// paths. The form has two of them, whose lists are the photos to turn left and right.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

namespace lumetry {

class FileDropTarget : public QLabel {
  Q_OBJECT

 public:
  explicit FileDropTarget(QWidget* parent = nullptr);

  // The picture shown inside the sunken frame, scaled to the control.
  void setIcon(const QIcon& icon);

  void Clear();
  // Puts `paths` in place of the list, as a saved gallery gives them.
  void SetPaths(const QStringList& paths) {
    pathList_ = paths;
    emit listChanged();
  }
  int FileCount() const { return static_cast<int>(pathList_.size()); }

  // The accepted entries, full paths in the order they were dropped. Duplicates stay.
  const QStringList& pathList() const { return pathList_; }
  // The same paths in the file system's own encoding, as the build run takes them.
  std::vector<std::string> rotationList() const;

  // Off (the default): only regular files are kept. On: only directories.
  bool acceptDirectories() const { return acceptDirectories_; }
  void setAcceptDirectories(bool on) { acceptDirectories_ = on; }

  // Switched off while a build run reads the list: drops are then refused and the list kept.
  void setAcceptingDrops(bool on) { setAcceptDrops(on); }
  bool acceptingDrops() const { return acceptDrops(); }

  // What a dropped list of URLs does: empty the list, then AddPath each local file in order.
  // Non-local URLs add nothing.
  void DropUrls(const QList<QUrl>& urls);

  // Tests one dropped path, following a link to what it points at, and appends the result when
  // it exists and is of the accepted kind.
  void AddPath(const QString& path);

  // The entry a link leads to: for a symbolic link its final target, for a Windows shortcut
  // (.lnk) the path it names, for a `.desktop` entry of Type=Link whose URL is a file: URL the
  // file it names (itself followed if a symbolic link). Empty for anything that is not such a
  // link, and for a symbolic link whose target is gone.
  static QString resolveLink(const QString& path);

 signals:
  // A click or double-click, after which the list is empty.
  void clicked();
  // The list is another: dropped, cleared or put in place.
  void listChanged();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdatePixmap();

  QStringList pathList_;
  bool acceptDirectories_ = false;
  bool pressed_ = false;
  QIcon icon_;
};

}  // namespace lumetry
