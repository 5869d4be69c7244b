// The program's window on a private X server (xvfb-run), driven from the keyboard as a user
// drives it: a tree of real photographs opened as `lumetry TREE` opens it, a photo turned, one
// left out and one given a title and caption, saved, and a bare lumetry-cli run making that
// gallery; a run through the window with its progress, its report and its page; the window's
// size, splitters and last gallery kept; closing over edits not saved. With LUMETRY_SCREENSHOTS
// naming a folder, it also puts the window's pictures there.
#include "app/workbench_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include "form/album_model.h"
#include "form/gallery_form.h"
#include "form/photo_model.h"
#include "form/photo_preview.h"
#include "form/thumbnail_cache.h"
#include "form/workbench.h"
#include "gallery/settings/settings_file.h"
#include "imaging/image.h"

using lumetry::PhotoModel;
using lumetry::Workbench;
using lumetry::WorkbenchWindow;

namespace {

const QString kPhotos = QStringLiteral(LUMETRY_TEST_PHOTOS "/");

std::string Local(const QString& path) { return path.toLocal8Bit().toStdString(); }

QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// A tree of photographs: three at its top, two in nature/.
void MakeTree(const QDir& dir) {
  QVERIFY(dir.mkpath("nature"));
  for (const auto& [from, to] :
       {std::pair("Bridge_by_Sander_Klootwijk.jpg", "bridge.jpg"),
        std::pair("Kleiber_by_Lukas_Baubkus.jpg", "kleiber.jpg"),
        std::pair("Wine_by_Jakkub_Mede.jpg", "wine.jpg"), std::pair("Dune.jpg", "nature/dune.jpg"),
        std::pair("Storm.jpg", "nature/storm.jpg")}) {
    QVERIFY(QFile::copy(kPhotos + from, dir.filePath(to)));
  }
}

// Whether every photo of the grid has its thumbnail, or is known to have none.
bool ThumbnailsShown(Workbench& bench) {
  const PhotoModel& model = *bench.photoModel();
  const std::size_t album = bench.shownAlbum().value_or(0);
  for (int row = 0; row < model.rowCount(); ++row) {
    model.index(row).data(PhotoModel::kThumbnailRole);  // asks for it, as a look at it does
    const std::string path = bench.curation().PhotoPath(album, model.NameAt(row));
    if (!bench.thumbnails().Find(QString::fromStdString(path))) return false;
  }
  return model.rowCount() > 0;
}

// Types into the dialog that opens next, as a user does: `title`, Tab, `caption`, Enter.
void AnswerNextDialog(const QString& title, const QString& caption) {
  QTimer::singleShot(0, [title, caption] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) qFatal("no dialog opened");
    QTest::keyClick(dialog->focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->focusWidget(), title);
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(dialog->focusWidget(), caption);
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
  });
}

// Shown and active, as the window a user works in is: the keys go to it.
void ShowActive(QWidget& window) {
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

int RunCli(const QString& folder, QString* err = nullptr) {
  QProcess cli;
  cli.start(QStringLiteral(LUMETRY_CLI), {QStringLiteral("--quiet"), folder});
  if (!cli.waitForFinished(300000)) return -1;
  if (err) *err = QString::fromLocal8Bit(cli.readAllStandardError());
  return cli.exitCode();
}

}  // namespace

class WorkbenchWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void keyboardAloneCuratesATreeThatABareRunMakes();
  void aRunThroughTheWindow();
  void closingOverEditsNotSavedAsks();
  void theWindowIsAsItWasLeft();
  void screenshots();
};

void WorkbenchWindowTest::init() {
  QStandardPaths::setTestModeEnabled(true);
  QSettings(QStringLiteral("lumetry"), QStringLiteral("lumetry")).clear();
}

void WorkbenchWindowTest::keyboardAloneCuratesATreeThatABareRunMakes() {
  QTemporaryDir dir;
  MakeTree(QDir(dir.path()));
  WorkbenchWindow window;
  ShowActive(window);
  QVERIFY(window.OpenGalleryFolder(dir.path()));
  Workbench& bench = *window.workbench();
  // The tree's albums, each with its photos, and the top's thumbnails.
  QCOMPARE(bench.albumModel()->rowCount(), 1);
  const QModelIndex top = bench.albumModel()->index(0, 0);
  QCOMPARE(bench.albumModel()->rowCount(top), 1);
  QCOMPARE(bench.albumModel()->index(0, 0, top).data().toString(), QStringLiteral("nature"));
  QCOMPARE(top.siblingAtColumn(lumetry::AlbumModel::kPhotosColumn).data().toInt(), 3);
  QTRY_VERIFY_WITH_TIMEOUT(ThumbnailsShown(bench), 60000);

  QListView* grid = bench.photoGrid();
  QTRY_VERIFY(grid->hasFocus());
  QTest::keyClick(grid, Qt::Key_Home);
  QTest::keyClick(grid, Qt::Key_BracketRight, Qt::ControlModifier);  // bridge.jpg, right
  QTest::keyClick(grid, Qt::Key_Right);
  QTest::keyClick(grid, Qt::Key_X);  // kleiber.jpg, left out
  QTest::keyClick(grid, Qt::Key_Right);
  AnswerNextDialog("Evening", "<i>Wine</i> & cheese");
  QTest::keyClick(grid, Qt::Key_F2);  // wine.jpg, its title and caption
  QCOMPARE(bench.undoStack()->count(), 3);
  QVERIFY(window.isWindowModified());
  QCOMPARE(bench.preview()->titleText(), QStringLiteral("Evening"));
  // Without a window manager nothing gives the window back the focus the dialog took.
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
  QVERIFY(!window.isWindowModified());

  const auto saved = lumetry::ReadSettingsFile(Local(dir.path())).value().value();
  QVERIFY(saved.settings.recursive);
  QCOMPARE(saved.rotations.right, std::vector<std::string>{Local(dir.filePath("bridge.jpg"))});
  QCOMPARE(saved.settings.excluded, std::vector<std::string>{"kleiber.jpg"});
  QCOMPARE(saved.settings.photoCaptions,
           (lumetry::PhotoTextMap{{"wine.jpg", "<i>Wine</i> & cheese"}}));

  QString err;
  QVERIFY2(RunCli(dir.path(), &err) == 0, qPrintable(err));
  const QString page = ReadText(dir.filePath("index.html"));
  QVERIFY(!page.contains("kleiber"));
  // LightBox2 gives its viewer the texts as markup: escaped twice, they show as text.
  QVERIFY2(page.contains("data-title=\"Evening &amp;#8212; &amp;lt;i&amp;gt;Wine&amp;lt;/i&amp;gt; "
                         "&amp;amp; cheese\""),
           qPrintable(page));
  QVERIFY(page.contains("nature/index.html"));
  const auto copy = lumetry::imaging::LoadImage(Local(dir.filePath("small/bridge.jpg")));
  QVERIFY(copy.ok());
  QVERIFY(copy->height > copy->width);
}

// A run from the window: its progress, photo by photo with the time left, the thumbnails made
// anew from the copies, the report as a list whose problem line shows its photo, and View. What
// is edited while it runs is kept for the next.
void WorkbenchWindowTest::aRunThroughTheWindow() {
  QTemporaryDir dir;
  for (const char* name : {"Dune.jpg", "Storm.jpg", "Wood.jpg", "FreshFlower.jpg"}) {
    QVERIFY(QFile::copy(kPhotos + name, dir.filePath(name)));
  }
  QFile broken(dir.filePath("broken.jpg"));
  QVERIFY(broken.open(QIODevice::WriteOnly));
  broken.write(QByteArray("\xFF\xD8\xFF\xE0 not a photo", 16));
  broken.close();
  WorkbenchWindow window;
  ShowActive(window);
  QVERIFY(window.OpenGalleryFolder(dir.path()));
  Workbench& bench = *window.workbench();
  QStringList opened;
  bench.form()->openInBrowser = [&opened](const QString& path) { opened << path; };
  QSignalSpy said(&bench, &Workbench::statusMessage);
  QSignalSpy finished(bench.form(), &lumetry::GalleryForm::runFinished);

  // A run saves the edits first.
  QTest::keyClick(bench.photoGrid(), Qt::Key_Home);
  QTest::keyClick(bench.photoGrid(), Qt::Key_X);
  QTest::keyClick(bench.photoGrid(), Qt::Key_R, Qt::ControlModifier);
  QVERIFY(bench.form()->running());
  QCOMPARE(lumetry::ReadSettingsFile(Local(dir.path())).value()->settings.excluded,
           std::vector<std::string>{"Dune.jpg"});
  // The grid takes edits while the run goes.
  QTest::keyClick(bench.photoGrid(), Qt::Key_End);
  QTest::keyClick(bench.photoGrid(), Qt::Key_BracketLeft, Qt::ControlModifier);
  QVERIFY(finished.wait(300000));
  // "3 of 4 photos — Storm.jpg — about 2 s left": how many of how many, the photo just made
  // and, once a second has gone, the time left.
  QStringList progress;
  for (const QList<QVariant>& line : said) progress << line.front().toString();
  const QString shown = progress.join('\n');
  QVERIFY2(progress.filter(QRegularExpression("^[1-4] of 4 photos \u2014 \\S+\\.jpg")).size() >= 1,
           qPrintable(shown));
  QVERIFY2(progress.filter(QRegularExpression("^4 of 4 photos \u2014 \\S+\\.jpg$")).size() == 1,
           qPrintable(shown));
  for (const QString& line : progress.filter("left")) {
    QVERIFY2(line.contains(QRegularExpression(" \u2014 about \\d+ (s|min) left$")),
             qPrintable(line));
  }
  QVERIFY(QFile::exists(dir.filePath("index.html")));
  QVERIFY(QFile::exists(dir.filePath("small/Wood.jpg")));
  QTRY_VERIFY(ThumbnailsShown(bench));

  // What was turned during the run is not in what the run saved, and not lost.
  QVERIFY(lumetry::ReadSettingsFile(Local(dir.path())).value()->rotations.left.empty());
  QVERIFY(bench.HasUnsavedEdits());

  QListWidget* report = bench.reportList();
  QList<QListWidgetItem*> problem = report->findItems("broken.jpg", Qt::MatchContains);
  QVERIFY(!problem.isEmpty());
  report->setCurrentItem(problem.front());
  emit report->itemActivated(problem.front());
  QCOMPARE(bench.photoModel()->NameAt(bench.photoGrid()->currentIndex().row()),
           std::string("broken.jpg"));
  bench.actions().viewPage->trigger();
  QCOMPARE(opened, QStringList{bench.form()->writtenPagePath()});
  QVERIFY(opened.front().endsWith("index.html"));

  QTest::keyClick(bench.photoGrid(), Qt::Key_S, Qt::ControlModifier);
  QVERIFY(!bench.HasUnsavedEdits());
  QCOMPARE(lumetry::ReadSettingsFile(Local(dir.path())).value()->rotations.left.size(),
           std::size_t{1});
}

void WorkbenchWindowTest::closingOverEditsNotSavedAsks() {
  QTemporaryDir dir;
  QVERIFY(QFile::copy(kPhotos + "testorig.jpg", dir.filePath("a.jpg")));
  WorkbenchWindow window;
  ShowActive(window);
  QVERIFY(window.OpenGalleryFolder(dir.path()));
  Workbench& bench = *window.workbench();
  int asked = 0;
  Workbench::SaveAnswer answer = Workbench::SaveAnswer::kCancel;
  bench.askToSave = [&] {
    ++asked;
    return answer;
  };
  QVERIFY(window.close());  // nothing to save: it closes without asking
  QCOMPARE(asked, 0);
  ShowActive(window);
  QTest::keyClick(bench.photoGrid(), Qt::Key_Home);
  QTest::keyClick(bench.photoGrid(), Qt::Key_Delete);
  QVERIFY(!window.close());
  QCOMPARE(asked, 1);
  QVERIFY(window.isVisible());
  answer = Workbench::SaveAnswer::kSave;
  QVERIFY(window.close());
  QCOMPARE(lumetry::ReadSettingsFile(Local(dir.path())).value()->settings.excluded,
           std::vector<std::string>{"a.jpg"});
}

void WorkbenchWindowTest::theWindowIsAsItWasLeft() {
  QTemporaryDir dir;
  QVERIFY(QFile::copy(kPhotos + "testorig.jpg", dir.filePath("a.jpg")));
  QByteArray layout;
  {
    WorkbenchWindow window;
    window.show();
    QVERIFY(window.OpenGalleryFolder(dir.path()));
    window.resize(1150, 790);
    auto* splitter = window.findChild<QSplitter*>("mainSplitter");
    splitter->setSizes({300, splitter->sizes()[1] - 100, splitter->sizes()[2]});
    layout = window.workbench()->SaveLayout();
    QVERIFY(window.close());
  }
  WorkbenchWindow again;
  QCOMPARE(again.size(), QSize(1150, 790));
  QCOMPARE(again.workbench()->SaveLayout(), layout);
  QVERIFY(again.OpenLastGallery());
  QCOMPARE(QString::fromStdString(again.workbench()->curation().album(0).folder), dir.path());
}

// The pictures of the window for the guide: at 1280 x 800 with a tree of photos open and a photo
// chosen, and at its smallest.
void WorkbenchWindowTest::screenshots() {
  const QString out = qEnvironmentVariable("LUMETRY_SCREENSHOTS");
  if (out.isEmpty()) QSKIP("LUMETRY_SCREENSHOTS names no folder");
  QTemporaryDir root;
  const QDir dir(root.filePath("Lake weekend"));
  MakeTree(dir);
  for (const char* name :
       {"FreshFlower.jpg", "Wood.jpg", "Picture_1A_by_freespace.jpg", "free_by_Peter_Nerlich.jpg",
        "friends_by_Aitzol_Berasategi.jpg", "seeding_by_Clements_Engelhardt.jpg"}) {
    QVERIFY(QFile::copy(kPhotos + name, dir.filePath(name)));
  }
  WorkbenchWindow window;
  ShowActive(window);
  QVERIFY(window.OpenGalleryFolder(dir.path()));
  window.resize(1280, 800);
  Workbench& bench = *window.workbench();
  bench.form()->findChild<QLineEdit*>("title")->setText("Lake weekend");
  QSignalSpy finished(bench.form(), &lumetry::GalleryForm::runFinished);
  bench.actions().process->trigger();
  QVERIFY(finished.wait(300000));
  QTRY_VERIFY_WITH_TIMEOUT(ThumbnailsShown(bench), 60000);
  QTest::keyClick(bench.photoGrid(), Qt::Key_Home);
  QTest::keyClick(bench.photoGrid(), Qt::Key_BracketRight, Qt::ControlModifier);
  QTest::keyClick(bench.photoGrid(), Qt::Key_Right);
  QTest::keyClick(bench.photoGrid(), Qt::Key_X);
  QTest::keyClick(bench.photoGrid(), Qt::Key_Right);
  AnswerNextDialog("Boardwalk", "Morning light on the old pier");
  QTest::keyClick(bench.photoGrid(), Qt::Key_F2);
  bench.albumTree()->expandAll();
  QTRY_VERIFY_WITH_TIMEOUT(bench.preview()->pictureShown(), 60000);
  QTest::qWait(300);
  QVERIFY(window.grab().save(out + "/window-1280x800.png"));
  window.resize(window.minimumSize());
  QTest::qWait(300);
  QVERIFY(window.grab().save(out + "/window-minimum.png"));
  bench.askToSave = [] { return Workbench::SaveAnswer::kDiscard; };
}

QTEST_MAIN(WorkbenchWindowTest)
#include "workbench_window_test.moc"
