// The window's photos as a user curates them: an album's photos in the page's order, the turns,
// the photos left out and the texts given going into the gallery's settings (the top's and each
// album's own) and out again with Undo, the thumbnails within their budget, and a bare
// lumetry-cli run afterwards making the gallery the window shows.
#include "form/workbench.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>
#include <filesystem>

#include "form/album_model.h"
#include "form/curation_dialogs.h"
#include "form/gallery_form.h"
#include "form/photo_model.h"
#include "form/photo_preview.h"
#include "form/thumbnail_cache.h"
#include "gallery/settings/settings_file.h"
#include "imaging/image.h"
#include "support/corner_photo.h"

using lumetry::CopyKind;
using lumetry::PhotoModel;
using lumetry::Turn;
using lumetry::Workbench;

namespace {

constexpr const char* kMarkup = "<b>Bold</b> & \"quoted\"";

void WritePhoto(const QString& path, int width = 600, int height = 400) {
  const auto bytes = lumetry::testing::CornerPhoto(width, height);
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
           qint64(bytes.size()));
}

std::string Local(const QString& path) { return path.toLocal8Bit().toStdString(); }

QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QStringList Rows(const PhotoModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row)
    names << QString::fromStdString(model.NameAt(row));
  return names;
}

// Makes `rows` of the grid the selection, the first of them the current photo.
void Select(Workbench& bench, std::initializer_list<int> rows) {
  QItemSelectionModel* selection = bench.photoGrid()->selectionModel();
  selection->clear();
  bool first = true;
  for (const int row : rows) {
    const QModelIndex at = bench.photoModel()->index(row);
    selection->setCurrentIndex(
        at, first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
    first = false;
  }
}

lumetry::SavedSettings Saved(const QString& folder) {
  auto read = lumetry::ReadSettingsFile(Local(folder));
  if (!read || !*read) return {};
  return **read;
}

// Answers the title and caption dialog with `title` and `caption`, as typed.
std::function<bool(lumetry::PhotoTextDialog&)> Answer(const QString& title,
                                                      const QString& caption) {
  return [title, caption](lumetry::PhotoTextDialog& dialog) {
    dialog.titleEdit()->setText(title);
    dialog.captionEdit()->setPlainText(caption);
    return true;
  };
}

}  // namespace

class WorkbenchTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void albumPhotosInTheOrderOfThePage();
  void editsGoIntoTheSettingsAndUndoTakesThemBack();
  void eachAlbumOfATreeKeepsItsOwnEdits();
  void aBareRunAfterwardsMakesTheCuratedGallery();
  void thumbnailsComeFromTheCopiesWithinTheirBudget();
};

void WorkbenchTest::init() { QStandardPaths::setTestModeEnabled(true); }

// By name as the page lists them; by the time taken (here the files' times) once the form says
// so and the texts are read, the oldest first or the newest.
void WorkbenchTest::albumPhotosInTheOrderOfThePage() {
  QTemporaryDir dir;
  const QStringList names = {"d.jpg", "b.jpg", "e.jpg", "a.jpg", "c.jpg"};
  for (int i = 0; i < names.size(); ++i) {
    WritePhoto(dir.filePath(names[i]), 64, 48);
    std::filesystem::last_write_time(
        Local(dir.filePath(names[i])),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * (10 - i)));
  }
  Workbench bench;
  QVERIFY(bench.OpenGallery(Local(dir.path())));
  QCOMPARE(bench.albumModel()->rowCount(), 1);
  QCOMPARE(bench.albumModel()->index(0, lumetry::AlbumModel::kPhotosColumn).data().toInt(), 5);
  PhotoModel& model = *bench.photoModel();
  QCOMPARE(Rows(model), (QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));

  QSignalSpy ready(&model, &PhotoModel::textsReady);
  QTRY_VERIFY(model.textsRead());
  auto* sort = bench.form()->findChild<QComboBox*>("sort");
  sort->setCurrentIndex(1);  // by date
  QCOMPARE(Rows(model), names);
  sort->setCurrentIndex(2);  // newest first
  QCOMPARE(Rows(model), (QStringList{"c.jpg", "a.jpg", "e.jpg", "b.jpg", "d.jpg"}));
  sort->setCurrentIndex(0);
  QCOMPARE(Rows(model), (QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
}

void WorkbenchTest::editsGoIntoTheSettingsAndUndoTakesThemBack() {
  QTemporaryDir dir;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WritePhoto(dir.filePath(name));
  Workbench bench;
  QVERIFY(bench.OpenGallery(Local(dir.path())));
  QVERIFY(!bench.HasUnsavedEdits());
  PhotoModel& model = *bench.photoModel();

  Select(bench, {0});
  bench.TurnSelected(Turn::kRight);
  Select(bench, {1});
  bench.ToggleExcluded();
  Select(bench, {2});
  bench.runTextDialog = Answer("Dawn", kMarkup);
  bench.EditTexts();
  QVERIFY(bench.HasUnsavedEdits());
  QCOMPARE(model.index(0).data(PhotoModel::kTurnRole).toInt(), int(Turn::kRight));
  QVERIFY(model.index(1).data(PhotoModel::kExcludedRole).toBool());
  QVERIFY(model.index(2).data(PhotoModel::kGivenTextRole).toBool());
  // The preview shows the texts as the page does: as text, markup and all.
  QCOMPARE(bench.preview()->titleText(), QStringLiteral("Dawn"));
  QCOMPARE(bench.preview()->captionText(), QString::fromUtf8(kMarkup));

  QVERIFY(bench.SaveGallery());
  QVERIFY(!bench.HasUnsavedEdits());
  lumetry::SavedSettings saved = Saved(dir.path());
  QCOMPARE(saved.rotations.right, std::vector<std::string>{Local(dir.filePath("a.jpg"))});
  QCOMPARE(saved.settings.excluded, std::vector<std::string>{"b.jpg"});
  QCOMPARE(saved.settings.photoTitles, (lumetry::PhotoTextMap{{"c.jpg", "Dawn"}}));
  QCOMPARE(saved.settings.photoCaptions, (lumetry::PhotoTextMap{{"c.jpg", kMarkup}}));
  // The turn is the drop target's too.
  QCOMPARE(bench.form()->rotations().right, saved.rotations.right);

  // Include it again, all three undone, saved: the file has none of them; redone: all of them.
  QCOMPARE(bench.undoStack()->count(), 3);
  for (int i = 0; i < 3; ++i) bench.undoStack()->undo();
  QVERIFY(bench.HasUnsavedEdits());
  QCOMPARE(model.index(0).data(PhotoModel::kTurnRole).toInt(), int(Turn::kNone));
  QVERIFY(bench.SaveGallery());
  saved = Saved(dir.path());
  QVERIFY(saved.rotations.right.empty());
  QVERIFY(saved.settings.excluded.empty());
  QVERIFY(saved.settings.photoTitles.empty() && saved.settings.photoCaptions.empty());
  for (int i = 0; i < 3; ++i) bench.undoStack()->redo();
  QVERIFY(bench.SaveGallery());
  saved = Saved(dir.path());
  QCOMPARE(saved.settings.excluded, std::vector<std::string>{"b.jpg"});
  QCOMPARE(saved.rotations.right.size(), std::size_t{1});

  // A second turn the same way is no turn; the other way puts the photo back upright. Two
  // photos go in and out together.
  Select(bench, {0});
  bench.TurnSelected(Turn::kRight);
  QCOMPARE(bench.undoStack()->count(), 3);
  bench.TurnSelected(Turn::kLeft);
  QCOMPARE(model.index(0).data(PhotoModel::kTurnRole).toInt(), int(Turn::kNone));
  Select(bench, {0, 1});
  bench.ToggleExcluded();  // b is out already: both go out
  QVERIFY(model.index(0).data(PhotoModel::kExcludedRole).toBool());
  bench.ToggleExcluded();  // both out: both come back
  QVERIFY(!model.index(0).data(PhotoModel::kExcludedRole).toBool());
  QVERIFY(!model.index(1).data(PhotoModel::kExcludedRole).toBool());
  // A text put back to what the photo says of itself (nothing) needs no entry.
  Select(bench, {2});
  bench.runTextDialog = Answer("", "");
  bench.EditTexts();
  QVERIFY(bench.SaveGallery());
  saved = Saved(dir.path());
  QVERIFY(saved.settings.photoTitles.empty() && saved.settings.photoCaptions.empty());
  QVERIFY(saved.settings.excluded.empty());
}

// The top's edits are the form's; an album below keeps what is its own in its own folder's
// settings file, and its turns go into the form's turn lists.
void WorkbenchTest::eachAlbumOfATreeKeepsItsOwnEdits() {
  QTemporaryDir dir;
  WritePhoto(dir.filePath("top.jpg"));
  QVERIFY(QDir(dir.path()).mkdir("sub"));
  for (const char* name : {"sub/x.jpg", "sub/y.jpg"}) WritePhoto(dir.filePath(name));
  Workbench bench;
  QVERIFY(bench.OpenGallery(Local(dir.path())));
  // Without saved settings, a folder whose folders hold photos opens as a tree.
  QVERIFY(bench.form()->settings().recursive);
  QCOMPARE(bench.curation().albums().size(), std::size_t{2});
  bench.ShowAlbum(1);
  QCOMPARE(Rows(*bench.photoModel()), (QStringList{"x.jpg", "y.jpg"}));
  Select(bench, {1});
  bench.ToggleExcluded();
  Select(bench, {0});
  bench.TurnSelected(Turn::kLeft);
  bench.runTextDialog = Answer("Quay", "");
  bench.EditTexts();
  bench.SetCover();
  bench.runAlbumDialog = [](lumetry::AlbumDialog& dialog) {
    dialog.titleEdit()->setText("Harbour");
    return true;
  };
  bench.EditAlbum();
  const QModelIndex sub = bench.albumModel()->IndexOf(1);
  QCOMPARE(sub.data().toString(), QStringLiteral("Harbour"));
  QCOMPARE(sub.siblingAtColumn(lumetry::AlbumModel::kPhotosColumn).data().toInt(), 1);
  QVERIFY(bench.curation().AlbumsEdited());

  QVERIFY(bench.SaveGallery());
  const lumetry::SavedSettings own = Saved(dir.filePath("sub"));
  QCOMPARE(own.settings.title, std::string("Harbour"));
  QCOMPARE(own.settings.cover, std::string("x.jpg"));
  QCOMPARE(own.settings.excluded, std::vector<std::string>{"y.jpg"});
  QCOMPARE(own.settings.photoTitles, (lumetry::PhotoTextMap{{"x.jpg", "Quay"}}));
  QVERIFY(!ReadText(dir.filePath("sub/lumetry.toml")).contains("medium-width"));
  const lumetry::SavedSettings top = Saved(dir.path());
  QVERIFY(top.settings.recursive);
  QVERIFY(top.settings.excluded.empty() && top.settings.title.empty());
  QCOMPARE(top.rotations.left, std::vector<std::string>{Local(dir.filePath("sub/x.jpg"))});
  QVERIFY(ReadText(dir.filePath("lumetry.toml")).contains("rotate-left = [ 'sub/x.jpg' ]"));

  // Undone, the album's file is written again without them.
  while (bench.undoStack()->canUndo()) bench.undoStack()->undo();
  QVERIFY(bench.SaveGallery());
  QVERIFY(Saved(dir.filePath("sub")).settings.excluded.empty());
  QVERIFY(Saved(dir.path()).rotations.left.empty());
}

// What the window saved is what a bare lumetry-cli run goes by.
void WorkbenchTest::aBareRunAfterwardsMakesTheCuratedGallery() {
  QTemporaryDir dir;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WritePhoto(dir.filePath(name));
  Workbench bench;
  QVERIFY(bench.OpenGallery(Local(dir.path())));
  bench.form()->findChild<QComboBox*>("template")->setCurrentText("Responsive");
  Select(bench, {0});
  bench.TurnSelected(Turn::kRight);
  Select(bench, {1});
  bench.ToggleExcluded();
  Select(bench, {2});
  bench.runTextDialog = Answer("Dawn", kMarkup);
  bench.EditTexts();
  QVERIFY(bench.SaveGallery());

  QProcess cli;
  cli.start(QStringLiteral(LUMETRY_CLI), {QStringLiteral("--quiet"), dir.path()});
  QVERIFY(cli.waitForFinished(120000));
  QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
  const QString page = ReadText(dir.filePath("index.html"));
  QVERIFY(!page.contains("b.jpg"));
  QVERIFY2(page.contains("data-title=\"Dawn\" data-caption=\"&lt;b&gt;Bold&lt;/b&gt; &amp; "
                         "&quot;quoted&quot;\"><picture><img src=\"small/c.jpg\""),
           qPrintable(page));
  QVERIFY(!page.contains("<b>Bold"));
  // Turned right: the photo's bottom-left corner (blue) comes to the top left.
  const auto copy = lumetry::imaging::LoadImage(Local(dir.filePath("small/a.jpg")));
  QVERIFY(copy.ok());
  QVERIFY(copy->height > copy->width);
  QCOMPARE(lumetry::testing::CornerColour(*copy, 0.1, 0.1), lumetry::testing::kBlue);
}

// A thumbnail is the gallery's small copy where there is one, else the photo reduced; they stay
// within the budget, the latest asked for kept.
void WorkbenchTest::thumbnailsComeFromTheCopiesWithinTheirBudget() {
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir("small"));
  const int photos = 24;
  for (int i = 0; i < photos; ++i) {
    const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'));
    WritePhoto(dir.filePath(name));
    if (i % 2 == 0) WritePhoto(dir.filePath("small/" + name), 60, 60);  // square: the copy's
  }
  const int side = 64;
  const qint64 budget = 10 * side * side * 3;  // about ten thumbnails
  lumetry::ThumbnailCache cache(side, budget);
  QSignalSpy ready(&cache, &lumetry::ThumbnailCache::ready);
  for (int i = 0; i < photos; ++i) {
    const std::string name = "p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
    const std::string path = Local(dir.path()) + "/" + name;
    cache.Request({QString::fromStdString(path), path, Local(dir.path()), name});
  }
  QTRY_COMPARE_WITH_TIMEOUT(cache.waiting(), 0, 60000);
  QCOMPARE(ready.count(), photos);
  QVERIFY(cache.bytes() <= budget);
  int kept = 0;
  for (const QList<QVariant>& made : ready) {
    const lumetry::Thumbnail* thumbnail = cache.Find(made.front().toString());
    if (!thumbnail) continue;
    ++kept;
    const int number = made.front().toString().section(u'/', -1).mid(1, 2).toInt();
    const bool fromCopy = number % 2 == 0;
    QCOMPARE(thumbnail->image.size(), fromCopy ? QSize(60, 60) : QSize(64, 42));
  }
  QVERIFY(kept >= 5);
  QVERIFY(cache.Find(ready.back().front().toString()) != nullptr);
}

QTEST_MAIN(WorkbenchTest)
#include "workbench_test.moc"
