/*
 * Sends made-up drag, drop and mouse events to a FileDropTarget and compares the list it then
 * holds with the files expected. initTestCase runs once, ahead of the test slots, and fills a
 * temporary folder with photos, links and desktop entries. Each case builds its own target and
 * drops entries of that folder on it as file URLs, so the folder is all the cases share. They
 * cover how entries resolve, that a new drop replaces the old list, the off switch, and emptying
 * by click.
 */
#include "form/file_drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using lumetry::FileDropTarget;

namespace {

// A failed check leaves just this helper, not its caller: the test is marked as failed, but the
// calling slot goes on. The file is closed, and so flushed, when it goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Delivers a drop the way the window system does: enter, then drop. Returns whether the drop
// was taken.
bool Drop(FileDropTarget& target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint centre = target.rect().center();
  // Both events carry a pointer to data without owning it, so data has to live until the second
  // sendEvent has returned. sendEvent delivers at once, which is why a local will do.
  QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &enter);
  QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &drop);
  return enter.isAccepted() && drop.isAccepted();
}

QList<QUrl> LocalUrls(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  return urls;
}

}  // namespace

class FileDropTargetTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void dropKeepsResolvedEntries_data();
  void dropKeepsResolvedEntries();
  void secondDropReplacesFirst();
  void refusedWhileSwitchedOff();
  void clickEmptiesAndSignals_data();
  void clickEmptiesAndSignals();

 private:
  // Removed with its contents when the test object is destroyed. The cases may read the tree but
  // must not change it, since later ones rely on it.
  QTemporaryDir dir_;
  QString Path(const QString& name) const { return dir_.filePath(name); }
};

// One small tree for every case: two photos, a folder, links of each kind.
void FileDropTargetTest::initTestCase() {
  QVERIFY(dir_.isValid());
  WriteFile(Path("a.jpg"), "a");
  WriteFile(Path("b.jpg"), "b");
  QVERIFY(QDir(dir_.path()).mkdir("album"));
  QVERIFY(QFile::link(Path("a.jpg"), Path("link-to-a.jpg")));
  QVERIFY(QFile::link(Path("link-to-a.jpg"), Path("link-to-link.jpg")));
  // gone.jpg is not written anywhere in this setup, so this link and gone.desktop both lead
  // nowhere.
  QVERIFY(QFile::link(Path("gone.jpg"), Path("dangling.jpg")));
  QVERIFY(QFile::link(Path("album"), Path("link-to-album")));
  WriteFile(Path("b-link.desktop"),
            "# made by a file manager\n[Desktop Entry]\nType=Link\nName=b\nURL=" +
                QUrl::fromLocalFile(Path("b.jpg")).toEncoded() + "\n");
  // The URL has a scheme but no folder, so a.jpg has to be found beside the entry itself.
  WriteFile(Path("relative.desktop"), "[Desktop Entry]\nType=Link\nURL=file:a.jpg\n");
  WriteFile(Path("gone.desktop"), "[Desktop Entry]\nType=Link\nURL=" +
                                      QUrl::fromLocalFile(Path("gone.jpg")).toEncoded() + "\n");
  WriteFile(Path("web.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.org/a.jpg\n");
  // An application entry is no link: it is an ordinary file and kept as itself.
  WriteFile(Path("app.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n");
  // URL outside the [Desktop Entry] group does not count.
  WriteFile(Path("other-group.desktop"), "[Desktop Entry]\nType=Link\n[Extra]\nURL=" +
                                             QUrl::fromLocalFile(Path("b.jpg")).toEncoded() + "\n");
}

void FileDropTargetTest::dropKeepsResolvedEntries_data() {
  QTest::addColumn<bool>("directories");
  QTest::addColumn<QStringList>("dropped");
  QTest::addColumn<QStringList>("kept");

  QTest::newRow("files in drop order, duplicates kept")
      << false << QStringList{"b.jpg", "a.jpg", "b.jpg"} << QStringList{"b.jpg", "a.jpg", "b.jpg"};
  // link-to-link.jpg leads through link-to-a.jpg to a.jpg. Stopping after one step would give
  // link-to-a.jpg, and merging equal results would give one entry instead of two.
  QTest::newRow("symlink gives its final target")
      << false << QStringList{"link-to-a.jpg", "link-to-link.jpg"} << QStringList{"a.jpg", "a.jpg"};
  QTest::newRow("dangling symlink adds nothing")
      << false << QStringList{"dangling.jpg"} << QStringList{};
  QTest::newRow("missing file adds nothing")
      << false << QStringList{"nowhere.jpg"} << QStringList{};
  QTest::newRow("folder on a files target adds nothing")
      << false << QStringList{"album", "link-to-album"} << QStringList{};
  QTest::newRow("desktop link gives its file")
      << false << QStringList{"b-link.desktop", "relative.desktop"}
      << QStringList{"b.jpg", "a.jpg"};
  QTest::newRow("desktop link to a missing file adds nothing")
      << false << QStringList{"gone.desktop"} << QStringList{};
  QTest::newRow("desktop link to the web adds the entry itself")
      << false << QStringList{"web.desktop"} << QStringList{"web.desktop"};
  QTest::newRow("desktop entry that is no link is a file")
      << false << QStringList{"app.desktop", "other-group.desktop"}
      << QStringList{"app.desktop", "other-group.desktop"};
  // The kind of the final target decides: album and link-to-album both end at the folder and give
  // album twice, while a.jpg and link-to-a.jpg end at a file and drop out.
  QTest::newRow("folders target takes folders and links to them")
      << true << QStringList{"album", "a.jpg", "link-to-album", "link-to-a.jpg"}
      << QStringList{"album", "album"};
}

void FileDropTargetTest::dropKeepsResolvedEntries() {
  QFETCH(bool, directories);
  QFETCH(QStringList, dropped);
  QFETCH(QStringList, kept);

  FileDropTarget target;
  target.setAcceptDirectories(directories);
  QStringList droppedPaths;
  for (const QString& name : dropped) droppedPaths << Path(name);
  // The drop must be accepted in every row, even where kept is empty: being taken does not depend
  // on anything qualifying.
  QVERIFY(Drop(target, LocalUrls(droppedPaths)));

  QStringList expected;
  for (const QString& name : kept) expected << QDir::cleanPath(Path(name));
  QCOMPARE(target.pathList(), expected);
  QCOMPARE(target.FileCount(), expected.size());
}

// A drop replaces the list, even when nothing in it qualifies; a non-local URL adds nothing.
void FileDropTargetTest::secondDropReplacesFirst() {
  FileDropTarget target;
  QVERIFY(Drop(target, LocalUrls({Path("a.jpg"), Path("b.jpg"), Path("a.jpg")})));
  QCOMPARE(target.FileCount(), 3);

  QVERIFY(Drop(target, LocalUrls({Path("b.jpg")}) << QUrl("https://example.org/c.jpg")));
  QCOMPARE(target.pathList(), QStringList{Path("b.jpg")});

  QVERIFY(Drop(target, LocalUrls({Path("album")})));
  QCOMPARE(target.FileCount(), 0);
}

// During a run the form switches drops off: the list must stay as the run read it.
void FileDropTargetTest::refusedWhileSwitchedOff() {
  FileDropTarget target;
  QVERIFY(Drop(target, LocalUrls({Path("a.jpg")})));
  target.setAcceptingDrops(false);
  QVERIFY(!Drop(target, LocalUrls({Path("b.jpg")})));
  QCOMPARE(target.pathList(), QStringList{Path("a.jpg")});

  target.setAcceptingDrops(true);
  QVERIFY(Drop(target, LocalUrls({Path("b.jpg")})));
  QCOMPARE(target.pathList(), QStringList{Path("b.jpg")});
}

void FileDropTargetTest::clickEmptiesAndSignals_data() {
  QTest::addColumn<bool>("doubleClick");
  QTest::newRow("click") << false;
  QTest::newRow("double-click") << true;
}

void FileDropTargetTest::clickEmptiesAndSignals() {
  QFETCH(bool, doubleClick);
  FileDropTarget target;
  target.resize(40, 40);
  QVERIFY(Drop(target, LocalUrls({Path("a.jpg"), Path("b.jpg")})));
  // Made after the drop, so it counts nothing but what the click causes.
  QSignalSpy clicked(&target, &FileDropTarget::clicked);

  if (doubleClick) {
    QTest::mouseDClick(&target, Qt::LeftButton);
  } else {
    QTest::mouseClick(&target, Qt::LeftButton);
  }
  QCOMPARE(target.FileCount(), 0);
  // A double-click delivers more than one press and release, so the number of signals is left
  // open.
  QVERIFY(clicked.count() >= 1);
}

QTEST_MAIN(FileDropTargetTest)
#include "file_drop_target_test.moc"
