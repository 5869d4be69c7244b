// The gallery form driven as a user drives it: typing into the boxes, picking a template,
// dropping photos, and pressing Process and Cancel around real runs.
#include "form/gallery_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/files.h"
#include "form/file_drop_target.h"
#include "form/hyperlink_button.h"
#include "gallery/settings/settings_file.h"
#include "imaging/image.h"
#include "support/corner_photo.h"

using lumetry::FileDropTarget;
using lumetry::GalleryForm;

namespace {

// The macro has to expand to a plain string literal, since it is joined to "/" at compile time.
// The slash is part of the value, so a bare file name can be appended to it.
const QString kPhotos = QStringLiteral(LUMETRY_TEST_PHOTOS "/");

// Looks a control up by its object name and its type together, so a label named like an edit box
// is not returned. A missing control ends the whole test program through qFatal, which is why
// callers use the pointer without a null check. The form owns the widget; the pointer must not
// outlive it.
template <class T>
T* Find(GalleryForm& form, const char* name) {
  T* widget = form.findChild<T*>(QString::fromLatin1(name));
  if (!widget) qFatal("no control %s", name);
  return widget;
}

// Copies photos gathered for the tests (tests/photos.sh) into `dir` under the names given.
void CopyPhotos(const QTemporaryDir& dir, const QStringList& sources, const QStringList& names) {
  // The sources are used in turn when there are fewer of them than names: with two sources, photo0
  // gets the first, photo1 the second and photo2 the first again. The list of sources must not be
  // empty, or the remainder divides by zero.
  for (int i = 0; i < names.size(); ++i) {
    // QFile::copy does not overwrite, so a name given twice fails here. QVERIFY returns from this
    // helper alone: the test is marked as failed, but its caller carries on.
    QVERIFY(QFile::copy(kPhotos + sources[i % sources.size()], dir.filePath(names[i])));
  }
}

// An image that cannot be loaded gives a default QSize, which is -1 x -1, so a comparison with a
// real size fails instead of passing by chance.
QSize ImageSize(const QString& path) {
  auto image = lumetry::imaging::LoadImage(path.toStdString());
  if (!image) return {};
  return {image->width, image->height};
}

// The photo the turn test drops: grey, with a block of its own colour in each corner, so that
// a left turn and a right turn, which give the same size, tell apart by their top-left corner.
void WriteCornerPhoto(const QString& path, int width, int height) {
  // The bytes are a finished photo file and are written out unchanged. A short write fails the
  // second check, and the QFile closes, and so flushes, when the helper returns.
  const auto bytes = lumetry::testing::CornerPhoto(width, height);
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
           qint64(bytes.size()));
}

// The corner colour nearest to the picture's pixel a tenth of the way in from its top left.
QString TopLeftColour(const QString& path) {
  // A picture without exactly three channels is reported as unreadable too. That word is none of
  // the colours the tests expect, so the comparison fails and shows why.
  auto image = lumetry::imaging::LoadImage(path.toStdString());
  if (!image || image->channels != 3) return QStringLiteral("unreadable");
  return QString::fromLatin1(
      lumetry::testing::ColourName(lumetry::testing::CornerColour(*image, 0.1, 0.1)));
}

// Names of our temporary files left in `folder`.
QStringList TemporaryFiles(const QString& folder) {
  // Hidden files have to be asked for explicitly, or a leftover with a hidden name would go
  // unseen. A folder that does not exist lists as empty and so counts as having no leftovers.
  QStringList left;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    if (lumetry::IsTemporaryName(name.toStdString())) left << name;
  }
  return left;
}

}  // namespace

// Qt Test runs the private slots as test cases, in the order declared, and calls a slot ending in
// _data first to fill the rows for the test of the same name. Each test builds its own form, and
// its own temporary folder where it needs one, so no state passes from one to the next. They drive
// the controls by object name, press Process, wait for runFinished, then look at the form, its
// report and the files on disk. A new test has to be declared here to be run.
class GalleryFormTest : public QObject {
  Q_OBJECT

 private slots:
  void startValues();
  void numberBoxes_data();
  void numberBoxes();
  void templateChoice();
  void resetRestoresStartValues();
  void qualityValueFollowsSlider();
  void countDisplay();
  void processMakesGalleryAndShowsLinks();
  void statusBarCountsThePhotosWithoutACopy();
  void remakeChangedCopiesFollowsTheChoice();
  void cancelDuringRunWritesNoPage();
  void closingDuringRunLeavesNothingHalfDone_data();
  void closingDuringRunLeavesNothingHalfDone();
  void droppedPhotoComesOutTurned();
  void blankDirectoryShowsMessageAndFocus();
  void nothingMatchedLeavesReportEmpty();
  void openAndSaveGallerySettings();
  void openingAGalleryWithoutSettingsTakesItsCopiesWidths();
  void linksOpenTheWrittenPage();
  void processAsksBeforeReplacingAnotherPage();
  void reportTakesTheRoomOfALargerWindow();
};

// Checks the start values twice, in the controls and in the settings behind them, since the two
// could drift apart. The form is not shown here, so isHidden is asked rather than isVisible: a
// child of an unshown window is not visible even when nothing has hidden it.
void GalleryFormTest::startValues() {
  GalleryForm form;
  const auto& s = form.settings();
  QCOMPARE(Find<QLineEdit>(form, "fileFilter")->text(), QStringLiteral("*.jpg"));
  QCOMPARE(Find<QLineEdit>(form, "columns")->text(), QStringLiteral("5"));
  QCOMPARE(Find<QLineEdit>(form, "smallWidth")->text(), QStringLiteral("100"));
  QCOMPARE(Find<QLineEdit>(form, "mediumWidth")->text(), QStringLiteral("500"));
  QCOMPARE(Find<QSlider>(form, "quality")->value(), 5);
  // The label shows the encoder's quality, not the slider's step: 90 plus the step, so step 5
  // reads 95.
  QCOMPARE(Find<QLabel>(form, "qualityValue")->text(), QStringLiteral("95"));
  QCOMPARE(Find<QComboBox>(form, "template")->currentText(), QStringLiteral("LightBox2"));
  QCOMPARE(s.fileFilter, std::string("*.jpg"));
  QCOMPARE(s.columns, 5);
  QCOMPARE(s.smallWidth, 100);
  QCOMPARE(s.mediumWidth, 500);
  QCOMPARE(s.qualityStep, 5);
  QCOMPARE(s.templateIndex, 0);
  QCOMPARE(s.templateName, std::string("LightBox2"));
  QCOMPARE(s.resizePhotos, 1);
  QVERIFY(Find<QPushButton>(form, "cancel")->isHidden());
  QVERIFY(Find<QProgressBar>(form, "progress")->isHidden());
  QVERIFY(Find<lumetry::HyperlinkButton>(form, "viewLink")->isHidden());
  // No address is configured, so the See Also links are not offered.
  QVERIFY(Find<QWidget>(form, "seeAlso")->isHidden());
}

// Each row follows one box through two moments: right after the typing, with the focus still in
// the box, and after the focus has moved on. Text and stored number are listed apart because they
// may differ, as when an emptied box still has a number stored.
void GalleryFormTest::numberBoxes_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("textWhileTyping");
  QTest::addColumn<int>("storedWhileTyping");
  QTest::addColumn<QString>("textAfterLeaving");
  QTest::addColumn<int>("storedAfterLeaving");

  QTest::newRow("columns 0 becomes 1 at once") << "columns"
                                               << "0"
                                               << "1" << 1 << "1" << 1;
  QTest::newRow("columns 15") << "columns"
                              << "15"
                              << "15" << 15 << "15" << 15;
  // The keys arrive one by one: 1 and 15 are within the limit, and the third key makes 150, which
  // is cut to 99 on the spot. Upper limits do not wait for the focus to leave.
  QTest::newRow("columns 150 becomes 99") << "columns"
                                          << "150"
                                          << "99" << 99 << "99" << 99;
  // While the box is empty the stored 5 stays in force, so the settings never hold a blank or a
  // zero; leaving the box writes that 5 back as text.
  QTest::newRow("columns emptied") << "columns"
                                   << ""
                                   << "" << 5 << "5" << 5;
  // A width below its lower limit is left alone during typing, because 2 may be the start of 250.
  // It is stored as 2 for the moment and raised to 200 when the focus leaves.
  QTest::newRow("medium 2 then 200") << "mediumWidth"
                                     << "2"
                                     << "2" << 2 << "200" << 200;
  QTest::newRow("medium 3000 becomes 2000") << "mediumWidth"
                                            << "3000"
                                            << "2000" << 2000 << "2000" << 2000;
  QTest::newRow("medium emptied") << "mediumWidth"
                                  << ""
                                  << "" << 500 << "500" << 500;
  QTest::newRow("small 30 becomes 50 on leaving") << "smallWidth"
                                                  << "30"
                                                  << "30" << 30 << "50" << 50;
  QTest::newRow("small 900 becomes 800") << "smallWidth"
                                         << "900"
                                         << "800" << 800 << "800" << 800;
  // A number inside its range keeps the text exactly as pasted, even after the box is left; only
  // the stored value is read without the blanks.
  QTest::newRow("pasted with blanks") << "columns"
                                      << " 12 "
                                      << " 12 " << 12 << " 12 " << 12;
  QTest::newRow("leading zeros pasted") << "smallWidth"
                                        << "0120 "
                                        << "0120 " << 120 << "0120 " << 120;
  // Ten nines are beyond 2147483647, the largest 32-bit int, so this row also covers input that
  // does not fit the stored type. Box and setting must both end at the upper limit of 2000.
  QTest::newRow("ten digits") << "mediumWidth"
                              << "9999999999"
                              << "2000" << 2000 << "2000" << 2000;
}

// Runs once for each row of numberBoxes_data: empties the box, enters the text, compares, then
// moves the focus away and compares again.
void GalleryFormTest::numberBoxes() {
  QFETCH(QString, box);
  QFETCH(QString, typed);
  QFETCH(QString, textWhileTyping);
  QFETCH(int, storedWhileTyping);
  QFETCH(QString, textAfterLeaving);
  QFETCH(int, storedAfterLeaving);

  GalleryForm form;
  form.show();
  // Correction on leaving depends on real focus changes, and a widget gets focus only in a window
  // that is up, so the test waits for the window before it touches the box.
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* edit = Find<QLineEdit>(form, box.toLatin1().constData());
  // Reads the settings afresh at each call, so one lambda serves both moments. Any name other than
  // the first two falls through to the medium width: a row for a further box needs its own branch
  // here.
  auto stored = [&] {
    if (box == "columns") return form.settings().columns;
    if (box == "smallWidth") return form.settings().smallWidth;
    return form.settings().mediumWidth;
  };
  // The box starts with its start value in it. It is emptied first so that the typed digits are
  // not added to the old ones; for the rows with nothing to type, this is the whole edit.
  edit->setFocus();
  edit->selectAll();
  edit->del();
  // Text with blanks around it goes in with a single insert, so the box sees it complete. Typed
  // key by key, it would be checked and perhaps corrected at each character.
  if (typed.trimmed() != typed) {
    edit->insert(typed);  // pasted as a whole, blanks included
  } else {
    QTest::keyClicks(edit, typed);
  }
  QCOMPARE(edit->text(), textWhileTyping);
  QCOMPARE(stored(), storedWhileTyping);
  // Giving another field the focus is what makes the box finish its edit. The focus change may
  // take a turn of the event loop, so the check is retried until it has happened.
  Find<QLineEdit>(form, "title")->setFocus();
  QTRY_VERIFY(!edit->hasFocus());
  QCOMPARE(edit->text(), textAfterLeaving);
  QCOMPARE(stored(), storedAfterLeaving);
}

// Index and name must always describe the same template, so both are checked as the choice moves
// about. The positions in the list matter: other tests set the index directly and count on 3 and 5
// being valid, with 5 as Responsive.
void GalleryFormTest::templateChoice() {
  GalleryForm form;
  auto* combo = Find<QComboBox>(form, "template");
  QCOMPARE(combo->count(), 6);
  QCOMPARE(combo->itemText(4), QStringLiteral("Simple"));
  QCOMPARE(combo->itemText(5), QStringLiteral("Responsive"));
  combo->setCurrentIndex(4);
  QCOMPARE(form.settings().templateIndex, 4);
  QCOMPARE(form.settings().templateName, std::string("Simple"));
  combo->setCurrentIndex(2);
  QCOMPARE(form.settings().templateName, std::string("LightBox2Slideshow"));
  combo->setCurrentIndex(5);
  QCOMPARE(form.settings().templateIndex, 5);
  QCOMPARE(form.settings().templateName, std::string("Responsive"));
  // Widths still at the start values become the Responsive page's, and go back with the
  // template; a width the user typed stays.
  QCOMPARE(form.settings().smallWidth, lumetry::kResponsiveSmallWidth);
  QCOMPARE(form.settings().mediumWidth, lumetry::kResponsiveMediumWidth);
  QCOMPARE(Find<QLineEdit>(form, "mediumWidth")->text(), QStringLiteral("1600"));
  // 150 is neither the start value nor the Responsive width, so it counts as the user's own. From
  // here the small width stays at 150 through both changes of template, while the untouched medium
  // width goes from 1600 to 500 and back.
  Find<QLineEdit>(form, "smallWidth")->setText("150");
  combo->setCurrentIndex(4);
  QCOMPARE(form.settings().smallWidth, 150);
  QCOMPARE(form.settings().mediumWidth, 500);
  combo->setCurrentIndex(5);
  QCOMPARE(form.settings().smallWidth, 150);
  QCOMPARE(form.settings().mediumWidth, lumetry::kResponsiveMediumWidth);
}

// Moves the fields away from their start values first, so that one the reset forgot would show up.
// The numbers chosen are within their limits, 60 and 800 for instance, and are taken as they
// stand.
void GalleryFormTest::resetRestoresStartValues() {
  QTemporaryDir dir;
  CopyPhotos(dir, {"testorig.jpg"}, {"a.jpg"});
  GalleryForm form;
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  Find<QLineEdit>(form, "fileFilter")->setText("*.png");
  Find<QLineEdit>(form, "title")->setText("Trip");
  Find<QPlainTextEdit>(form, "description")->setPlainText("Summer");
  Find<QLineEdit>(form, "columns")->setText("12");
  Find<QLineEdit>(form, "smallWidth")->setText("60");
  Find<QLineEdit>(form, "mediumWidth")->setText("800");
  Find<QSlider>(form, "quality")->setValue(12);
  Find<QComboBox>(form, "template")->setCurrentIndex(3);
  Find<FileDropTarget>(form, "leftDropTarget")
      ->DropUrls({QUrl::fromLocalFile(dir.filePath("a.jpg"))});
  // Makes sure the drop arrived. Without this, the count of 0 after the reset would prove nothing.
  QCOMPARE(Find<FileDropTarget>(form, "leftDropTarget")->FileCount(), 1);

  form.ResetToStartValues();
  const auto& s = form.settings();
  QCOMPARE(s.sourceDirectory, std::string());
  QCOMPARE(s.fileFilter, std::string("*.jpg"));
  QCOMPARE(s.title, std::string());
  QCOMPARE(s.description, std::string());
  QCOMPARE(s.columns, 5);
  QCOMPARE(s.smallWidth, 100);
  QCOMPARE(s.mediumWidth, 500);
  QCOMPARE(s.qualityStep, 5);
  QCOMPARE(s.templateIndex, 0);
  QCOMPARE(s.templateName, std::string("LightBox2"));
  QCOMPARE(Find<QLineEdit>(form, "fileFilter")->text(), QStringLiteral("*.jpg"));
  QCOMPARE(Find<QPlainTextEdit>(form, "description")->toPlainText(), QString());
  QCOMPARE(Find<QLineEdit>(form, "columns")->text(), QStringLiteral("5"));
  QCOMPARE(Find<QLineEdit>(form, "smallWidth")->text(), QStringLiteral("100"));
  QCOMPARE(Find<QLineEdit>(form, "mediumWidth")->text(), QStringLiteral("500"));
  QCOMPARE(Find<QComboBox>(form, "template")->currentIndex(), 0);
  QCOMPARE(Find<FileDropTarget>(form, "leftDropTarget")->FileCount(), 0);
}

void GalleryFormTest::qualityValueFollowsSlider() {
  GalleryForm form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* slider = Find<QSlider>(form, "quality");
  auto* shown = Find<QLabel>(form, "qualityValue");
  slider->setFocus();
  // The arrow key moves the slider one step, from 5 to 6, and the label follows to 90 + 6 = 96.
  // Home goes to step 0, which reads 90.
  QTest::keyClick(slider, Qt::Key_Right);
  QCOMPARE(shown->text(), QStringLiteral("96"));
  QCOMPARE(form.settings().qualityStep, 6);
  QTest::keyClick(slider, Qt::Key_Home);
  QCOMPARE(shown->text(), QStringLiteral("90"));
  // The encoder stops at 100, so every step from 10 up shows 100.
  slider->setValue(9);
  QCOMPARE(shown->text(), QStringLiteral("99"));
  // Step 15 would be 90 + 15 = 105. The label stops at 100, but the setting keeps the step itself,
  // so 15 is still what is stored.
  QTest::keyClick(slider, Qt::Key_End);
  QCOMPARE(form.settings().qualityStep, 15);
  QCOMPARE(shown->text(), QStringLiteral("100"));

  // The reset has to bring the label along with the slider; it starts from the far end here, so a
  // label left behind would still read 100.
  form.ResetToStartValues();
  QCOMPARE(shown->text(), QStringLiteral("95"));
}

void GalleryFormTest::countDisplay() {
  QTemporaryDir dir;
  CopyPhotos(dir, {"testorig.jpg"}, {"a.jpg", "b.jpg", "c.jpg"});
  GalleryForm form;
  auto* left = Find<FileDropTarget>(form, "leftDropTarget");
  auto* right = Find<FileDropTarget>(form, "rightDropTarget");
  // The same photo goes to both sides on purpose: each target keeps its own list, and the counts
  // of 1 and 3 show that neither takes the file from the other.
  left->DropUrls({QUrl::fromLocalFile(dir.filePath("a.jpg"))});
  right->DropUrls({QUrl::fromLocalFile(dir.filePath("a.jpg")),
                   QUrl::fromLocalFile(dir.filePath("b.jpg")),
                   QUrl::fromLocalFile(dir.filePath("c.jpg"))});
  // The count boxes may be filled a moment after the drop, so their text is retried, whereas
  // FileCount below is compared at once.
  QTRY_COMPARE(Find<QLineEdit>(form, "leftCount")->text(), QStringLiteral("1 file"));
  QTRY_COMPARE(Find<QLineEdit>(form, "rightCount")->text(), QStringLiteral("3 files"));
  // A click on a target empties its list. The count box then goes blank rather than saying "0
  // files".
  QTest::mouseClick(left, Qt::LeftButton);
  QCOMPARE(left->FileCount(), 0);
  QTRY_COMPARE(Find<QLineEdit>(form, "leftCount")->text(), QString());
}

// Follows one run from start to end: the form while busy, the form when idle again, the report,
// the files and the link.
void GalleryFormTest::processMakesGalleryAndShowsLinks() {
  QTemporaryDir dir;
  CopyPhotos(dir, {"testorig.jpg", "FreshFlower.jpg", "Dune.jpg"}, {"a.jpg", "b.jpg", "c.jpg"});
  GalleryForm form;
  form.show();
  // The doubled slash at the end must not reach the paths the form builds: the last check expects
  // the folder, one slash and index.html.
  Find<QLineEdit>(form, "directory")->setText(dir.path() + "//");
  // The spy is set up before the click so that the signal cannot be missed, however short the run.
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  // These checks follow the click directly, before the test waits for the end of the run, and so
  // see the busy state: Cancel in place of Process, and fields and drop targets closed to changes.
  QVERIFY(Find<QPushButton>(form, "process")->isHidden());
  QVERIFY(!Find<QPushButton>(form, "cancel")->isHidden());
  QVERIFY(!Find<QLineEdit>(form, "directory")->isEnabled());
  QVERIFY(!Find<FileDropTarget>(form, "leftDropTarget")->acceptingDrops());
  QVERIFY(finished.wait(60000));

  QVERIFY(!Find<QPushButton>(form, "process")->isHidden());
  QVERIFY(Find<QPushButton>(form, "cancel")->isHidden());
  QVERIFY(Find<QLineEdit>(form, "directory")->isEnabled());
  QVERIFY(Find<FileDropTarget>(form, "leftDropTarget")->acceptingDrops());
  QVERIFY(form.runEnabled());
  // The form always puts the viewer beside a LightBox2 page.
  QCOMPARE(form.reportText(),
           std::string("Available files to process: 3\r\nFiles processed: 3\r\n\r\n"
                       "Viewer files added: js/prototype.js, js/scriptaculous.js, js/lightbox.js, "
                       "css/lightbox.css, images/close.png, images/loading.gif, images/next.png, "
                       "images/prev.png\r\n"));
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("js/lightbox.js"))));
  // reportText() separates lines with \r\n, but a plain text box gives its text back with \n, so
  // the same first line is matched here with the other ending.
  QVERIFY(Find<QPlainTextEdit>(form, "report")
              ->toPlainText()
              .startsWith("Available files to process: 3\n"));
  auto* view = Find<lumetry::HyperlinkButton>(form, "viewLink");
  QVERIFY(!view->isHidden() && view->isEnabled());
  QVERIFY(!Find<lumetry::HyperlinkButton>(form, "editLink")->isHidden());
  QVERIFY(!Find<QLabel>(form, "viewLabel")->isHidden());
  QVERIFY(QFile::exists(dir.filePath("index.html")));
  // The medium width limits the longer side, so it is the width that comes out as 500 for a photo
  // wider than it is high.
  QCOMPARE(ImageSize(dir.filePath("medium/b.jpg")).width(), 500);

  QString opened;
  // Replaces the opening of a browser with a function that notes the path, so the click can be
  // checked without starting another program.
  form.openInBrowser = [&](const QString& path) { opened = path; };
  QTest::mouseClick(view, Qt::LeftButton);
  QCOMPARE(opened, dir.path() + "/index.html");
}

// The status bar counts the photos left without a copy, in English whether one or more: not
// their problems, of which a damaged photo that still got its copies has one too.
void GalleryFormTest::statusBarCountsThePhotosWithoutACopy() {
  // Two rounds, with one and with two unreadable files, to get both the singular and the plural.
  // The damaged photo is there in both and must not be counted: with two unreadable files, three
  // have problems but the message says 2.
  for (const int unreadable : {1, 2}) {
    QTemporaryDir dir;
    WriteCornerPhoto(dir.filePath("good.jpg"), 300, 200);
    const auto whole = lumetry::testing::CornerPhoto(300, 200);
    QFile damaged(dir.filePath("damaged.jpg"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // Two thirds of a photo is enough to make copies from, but not without a remark: the run
    // writes medium/damaged.jpg and reports that the file ends early.
    damaged.write(reinterpret_cast<const char*>(whole.data()), qint64(whole.size() * 2 / 3));
    damaged.close();
    for (int i = 0; i < unreadable; ++i) {
      // Text under a .jpg name passes the *.jpg filter and so is taken up as a photo, but cannot
      // be decoded and gets no copy.
      QFile notes(dir.filePath(QStringLiteral("notes%1.jpg").arg(i)));
      QVERIFY(notes.open(QIODevice::WriteOnly));
      notes.write("notes, not a photo\n");
    }
    GalleryForm form;
    form.show();
    Find<QLineEdit>(form, "directory")->setText(dir.path());
    QSignalSpy status(&form, &GalleryForm::statusMessage);
    QSignalSpy finished(&form, &GalleryForm::runFinished);
    QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    QVERIFY(QFile::exists(dir.filePath("medium/damaged.jpg")));
    QVERIFY(form.reportText().find("damaged.jpg: the file ends early") != std::string::npos);
    QVERIFY(!status.isEmpty());
    // A run may send several status messages; the last one is what the user is left looking at.
    QCOMPARE(status.last().at(0).toString(),
             unreadable == 1 ? QStringLiteral("Gallery written; 1 photo got no copy")
                             : QStringLiteral("Gallery written; 2 photos got no copy"));
  }
}

// Off (the start value), a changed medium width leaves the copies there as they are and the
// report says how to have them made again; on, Process remakes them and ends the report with the
// plan. The run goes by the choice as it was when Process was pressed.
void GalleryFormTest::remakeChangedCopiesFollowsTheChoice() {
  QTemporaryDir dir;
  CopyPhotos(dir, {"FreshFlower.jpg", "Dune.jpg"}, {"a.jpg", "b.jpg"});
  GalleryForm form;
  form.show();
  QVERIFY(!form.remakeChangedCopies());
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  // Returns false when the run does not end within a minute, so callers wrap it in QVERIFY. The
  // spy's wait looks for a new signal each time, which lets one spy serve several runs.
  auto process = [&] {
    QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
    return finished.wait(60000);
  };
  // Takes the longer side, as that is the one the medium width sets, so upright and wide photos
  // can be compared with the same number.
  auto mediumSides = [&] {
    QList<int> sides;
    for (const char* name : {"medium/a.jpg", "medium/b.jpg"}) {
      const QSize size = ImageSize(dir.filePath(name));
      sides << std::max(size.width(), size.height());
    }
    return sides;
  };
  QVERIFY(process());
  QCOMPARE(mediumSides(), QList<int>({500, 500}));

  // Only the setting changes here, not the choice to remake. The copies must stay at 500, and the
  // report must give the advice to delete them by hand, without a plan.
  Find<QLineEdit>(form, "mediumWidth")->setText("300");
  QVERIFY(process());
  QCOMPARE(mediumSides(), QList<int>({500, 500}));
  std::string report = form.reportText();
  QVERIFY2(report.find("Manually (carefully!) delete:") != std::string::npos, report.c_str());
  QVERIFY2(report.find("Plan:") == std::string::npos, report.c_str());

  form.SetRemakeChangedCopies(true);
  // The choice is switched off again right after this click. If the run read it later than the
  // press, the copies would still be 500 below instead of 300.
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  form.SetRemakeChangedCopies(false);  // too late for the run under way
  QVERIFY(finished.wait(60000));
  QCOMPARE(mediumSides(), QList<int>({300, 300}));
  report = form.reportText();
  QVERIFY2(report.find("Plan:") != std::string::npos, report.c_str());
  QVERIFY2(report.find("Manually (carefully!) delete:") == std::string::npos, report.c_str());
}

// Cancelling has two stages: the controls look idle at once, but the run is over only when
// runFinished comes. Ten photos are used so that some are still without copies when Cancel is
// pressed.
void GalleryFormTest::cancelDuringRunWritesNoPage() {
  QTemporaryDir dir;
  QStringList names;
  for (int i = 0; i < 10; ++i) names << QStringLiteral("photo%1.jpg").arg(i);
  CopyPhotos(dir, {"Kleiber_by_Lukas_Baubkus.jpg", "seeding_by_Clements_Engelhardt.jpg"}, names);
  GalleryForm form;
  form.show();
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(form, "cancel"), Qt::LeftButton);
  // The idle look comes back at once, while the photos in hand are still being finished.
  QVERIFY(!Find<QPushButton>(form, "process")->isHidden());
  QVERIFY(Find<QPushButton>(form, "cancel")->isHidden());
  QVERIFY(Find<QLineEdit>(form, "directory")->isEnabled());
  // The old run is still finishing its photos, so the form must not start another, although
  // Process is already visible again.
  QVERIFY(!form.runEnabled());
  // A second Process while the cancelled run finishes is refused.
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QVERIFY(finished.wait(120000));
  // One signal for two presses of Process shows that the second press started no run of its own.
  QCOMPARE(finished.count(), 1);

  QVERIFY(!QFile::exists(dir.filePath("index.html")));
  const std::string& report = form.reportText();
  QVERIFY(report.find("Available files to process: 10\r\n") == 0);
  QVERIFY(report.find("New HTML file not written.\r\n\r\n") != std::string::npos);
  QVERIFY(Find<lumetry::HyperlinkButton>(form, "viewLink")->isHidden());
  // Fewer than ten copies shows that the cancel really cut the run short. It also holds if the
  // folder was never made, since a missing folder lists as empty.
  QVERIFY(QDir(dir.filePath("medium")).entryList(QDir::Files).size() < 10);
  QVERIFY(form.runEnabled());
}

void GalleryFormTest::closingDuringRunLeavesNothingHalfDone_data() {
  QTest::addColumn<bool>("destroy");
  QTest::newRow("window closed") << false;
  QTest::newRow("form destroyed") << true;
}

// Closing the window drops the photos in hand, large ones included, and still leaves every
// copy either whole or absent and the old page (here: none) in place.
void GalleryFormTest::closingDuringRunLeavesNothingHalfDone() {
  QFETCH(bool, destroy);
  QTemporaryDir dir;
  QStringList names;
  for (int i = 0; i < 6; ++i) names << QStringLiteral("photo%1.jpg").arg(i);
  CopyPhotos(dir, {"Kleiber_by_Lukas_Baubkus.jpg", "seeding_by_Clements_Engelhardt.jpg"}, names);
  // Held by pointer so that one of the two rows can destroy the form in the middle of a run.
  auto form = std::make_unique<GalleryForm>();
  form->show();
  Find<QLineEdit>(*form, "directory")->setText(dir.path());
  QSignalSpy finished(form.get(), &GalleryForm::runFinished);
  QTest::mouseClick(Find<QPushButton>(*form, "process"), Qt::LeftButton);
  // Once one photo is done, the workers hold the next ones, part way through their decodes.
  QTRY_VERIFY_WITH_TIMEOUT(Find<QProgressBar>(*form, "progress")->value() > 0, 120000);

  // After reset() the folders are inspected without any wait, so the destructor must not return
  // while a worker can still write. The form is gone by then, so there is no signal to wait for
  // and no report to read.
  if (destroy) {
    form.reset();
  } else {
    form->PrepareToClose();
    // The run must have stopped by the time PrepareToClose returns, but runFinished comes
    // afterwards through the event loop, which is why it is still waited for on the next line.
    QVERIFY(!form->running());
    QVERIFY(finished.wait(10000));
    QVERIFY(form->reportText().find("New HTML file not written.\r\n") != std::string::npos);
  }
  QVERIFY(!QFile::exists(dir.filePath("index.html")));
  // Looks for leftovers in all three places a run writes to: the page's folder and the folders of
  // the two sets of copies.
  QCOMPARE(TemporaryFiles(dir.path()), QStringList());
  QCOMPARE(TemporaryFiles(dir.filePath("medium")), QStringList());
  QCOMPARE(TemporaryFiles(dir.filePath("small")), QStringList());
  QVERIFY(QDir(dir.filePath("medium")).entryList(QDir::Files).size() < names.size());
}

// The three photos are identical, so any difference between their copies comes from the target
// they were dropped on, or from not being dropped at all.
void GalleryFormTest::droppedPhotoComesOutTurned() {
  QTemporaryDir dir;
  for (const char* name : {"left.jpg", "right.jpg", "upright.jpg"}) {
    WriteCornerPhoto(dir.filePath(name), 600, 400);
  }
  GalleryForm form;
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  Find<FileDropTarget>(form, "leftDropTarget")
      ->DropUrls({QUrl::fromLocalFile(dir.filePath("left.jpg"))});
  Find<FileDropTarget>(form, "rightDropTarget")
      ->DropUrls({QUrl::fromLocalFile(dir.filePath("right.jpg"))});
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QVERIFY(finished.wait(60000));

  // A left (counter-clockwise) turn brings the top-right corner to the top left; a right turn
  // brings the bottom-left one there. 600 x 400 gives 500 x 333, and 333 x 500 turned.
  const struct {
    QString name;
    // The corner expected at the top left of the copy. In the photo itself red is top left, green
    // top right and blue bottom left.
    QString topLeft;
    QSize mediumSize;
  } cases[] = {{"left.jpg", "green", {333, 500}},
               {"right.jpg", "blue", {333, 500}},
               {"upright.jpg", "red", {500, 333}}};
  for (const auto& c : cases) {
    for (const QString& folder : {QStringLiteral("medium/"), QStringLiteral("small/")}) {
      const QString path = dir.filePath(folder + c.name);
      QCOMPARE(TopLeftColour(path), c.topLeft);
      const QSize size = ImageSize(path);
      // The small copies are checked only for being upright or wide, by comparing with the shape
      // of the medium ones. Exact sizes are checked below for the medium copies: 400 x 500 / 600 =
      // 333.3, which gives 333.
      QCOMPARE(size.width() < size.height(), c.mediumSize.width() < c.mediumSize.height());
    }
    QCOMPARE(ImageSize(dir.filePath("medium/" + c.name)), c.mediumSize);
  }
}

void GalleryFormTest::blankDirectoryShowsMessageAndFocus() {
  GalleryForm form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // Blanks rather than an empty text: the form must treat a folder name made of spaces as not set.
  Find<QLineEdit>(form, "directory")->setText("   ");
  QString shown;
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  QTimer closer;
  // A modal box waits for an answer, which the test cannot give while the click is being handled.
  // The timer looks every 20 ms, does nothing until a message box is up, then notes its text and
  // closes it. It has to be running before the click.
  connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  closer.start(20);
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QVERIFY(finished.wait(10000));
  QCOMPARE(shown, QStringLiteral("Input-path (Directory) not set."));
  QTRY_COMPARE(form.focusWidget(), Find<QLineEdit>(form, "directory"));
  QCOMPARE(form.reportText(), std::string());
}

void GalleryFormTest::nothingMatchedLeavesReportEmpty() {
  QTemporaryDir dir;
  GalleryForm form;
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  QString warned;
  // With this hook in place the message comes to the test as a string, and no box has to be
  // closed.
  form.warn = [&](const QString& message) { warned = message; };
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QVERIFY(finished.wait(10000));
  QCOMPARE(form.reportText(), std::string());
  QVERIFY(Find<lumetry::HyperlinkButton>(form, "viewLink")->isHidden());
  // Told as a missing folder is: in a message, the focus back on the folder.
  QCOMPARE(warned, "No file in " + QDir::toNativeSeparators(dir.path()) + " matches *.jpg");
}

// Open puts a gallery's saved settings into every control; Save writes what the form holds.
void GalleryFormTest::openAndSaveGallerySettings() {
  // Goes round the whole circle: a settings file written directly, opened in a form, changed,
  // saved and read back, then offered to a second form, and last replaced by one that cannot be
  // read.
  QTemporaryDir dir;
  lumetry::SavedSettings saved;
  saved.settings = lumetry::GallerySettings::StartValues();
  lumetry::GallerySettings& s = saved.settings;
  s.sourceDirectory = dir.path().toStdString();
  s.fileFilter = "*.png";
  s.templateName = "Responsive";
  // Name and index have to agree, as 5 is Responsive in the template list; the settings are
  // compared as a whole below, index included.
  s.templateIndex = 5;
  s.title = "Lake weekend";
  s.description = "two\nlines";
  s.columns = 3;
  s.smallWidth = 150;
  s.mediumWidth = 800;
  s.qualityStep = 8;
  s.keepProfile = true;
  s.recursive = true;
  s.rowsPerPageEnabled = true;
  s.rowsPerPage = 7;
  s.order = lumetry::PhotoOrder::kDateNewestFirst;
  s.showExposure = true;
  // The paths are full ones under the gallery folder. No such photos exist there, and the lists
  // must come through opening and saving unchanged all the same.
  saved.rotations.left = {s.sourceDirectory + "/a.jpg"};
  saved.rotations.right = {s.sourceDirectory + "/b.jpg", s.sourceDirectory + "/c.jpg"};
  QVERIFY(lumetry::WriteSettingsFile(saved));

  GalleryForm form;
  QSignalSpy used(&form, &GalleryForm::galleryUsed);
  QVERIFY(form.OpenGallery(s.sourceDirectory));
  // Compares every setting at once, including those not looked up in a control below, such as
  // keepProfile and showExposure.
  QCOMPARE(form.settings(), s);
  QCOMPARE(Find<QLineEdit>(form, "directory")->text(), dir.path());
  QCOMPARE(Find<QLineEdit>(form, "fileFilter")->text(), QStringLiteral("*.png"));
  QCOMPARE(Find<QComboBox>(form, "template")->currentText(), QStringLiteral("Responsive"));
  QCOMPARE(Find<QLineEdit>(form, "title")->text(), QStringLiteral("Lake weekend"));
  QCOMPARE(Find<QPlainTextEdit>(form, "description")->toPlainText(), QStringLiteral("two\nlines"));
  QCOMPARE(Find<QLineEdit>(form, "columns")->text(), QStringLiteral("3"));
  QCOMPARE(Find<QLineEdit>(form, "smallWidth")->text(), QStringLiteral("150"));
  QCOMPARE(Find<QLineEdit>(form, "mediumWidth")->text(), QStringLiteral("800"));
  QCOMPARE(Find<QSlider>(form, "quality")->value(), 8);
  QVERIFY(Find<QCheckBox>(form, "recursive")->isChecked());
  QCOMPARE(Find<QComboBox>(form, "sort")->currentText(), QStringLiteral("Newest first"));
  QVERIFY(Find<QCheckBox>(form, "rowsPerPageEnabled")->isChecked());
  QCOMPARE(Find<QLineEdit>(form, "rowsPerPage")->text(), QStringLiteral("7"));
  QCOMPARE(Find<FileDropTarget>(form, "leftDropTarget")->rotationList(), saved.rotations.left);
  QCOMPARE(Find<FileDropTarget>(form, "rightDropTarget")->rotationList(), saved.rotations.right);
  QCOMPARE(used.size(), 1);

  Find<QLineEdit>(form, "title")->setText("Lake weekend, day two");
  Find<QLineEdit>(form, "mediumWidth")->setText("640");
  QVERIFY(form.SaveGallery());
  const auto read = lumetry::ReadSettingsFile(s.sourceDirectory);
  // The result has two layers, and both must hold a value before the settings inside can be
  // reached.
  QVERIFY(read && *read);
  QCOMPARE((*read)->settings.title, std::string("Lake weekend, day two"));
  QCOMPARE((*read)->settings.mediumWidth, 640);
  // The order, the exposure choice and the turned photos were not touched in the form, so saving
  // must write them back as they were opened.
  QVERIFY((*read)->settings.order == lumetry::PhotoOrder::kDateNewestFirst);
  QVERIFY((*read)->settings.showExposure);
  QCOMPARE((*read)->rotations, saved.rotations);

  // Typed into a new form, the folder offers its settings once; Yes loads them.
  GalleryForm typed;
  QStringList asked;
  typed.ask = [&](const QString& question) {
    asked << question;
    return true;
  };
  auto* folderEdit = Find<QLineEdit>(typed, "directory");
  folderEdit->setText(dir.path());
  // Setting the text from code does not send editingFinished, so it is sent by hand. It is sent
  // twice, as happens when the user presses Enter and then leaves the field, and the question must
  // still come once.
  emit folderEdit->editingFinished();
  emit folderEdit->editingFinished();
  QCOMPARE(asked.size(), 1);
  QCOMPARE(typed.settings().mediumWidth, 640);
  QCOMPARE(Find<QComboBox>(typed, "template")->currentText(), QStringLiteral("Responsive"));

  // A file the form cannot read is named, and neither loaded nor written over.
  QFile file(dir.filePath("lumetry.toml"));
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("version = 9\n");
  file.close();
  QString warned;
  form.warn = [&](const QString& message) { warned = message; };
  QVERIFY(!form.OpenGallery(s.sourceDirectory));
  QVERIFY(warned.contains("newer version of Lumetry"));
  // The form still holds good settings from before, but saving them would destroy a file it could
  // not understand. It refuses, and the file must have the same bytes afterwards.
  QVERIFY(!form.SaveGallery());
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("version = 9\n"));
}

// A gallery made before it kept its settings: the form keeps its own settings, but for the
// widths, which are those its copies were made with, so that a run does not remake them.
void GalleryFormTest::openingAGalleryWithoutSettingsTakesItsCopiesWidths() {
  QTemporaryDir dir;
  CopyPhotos(dir, {"FreshFlower.jpg"}, {"a.jpg", "b.jpg"});
  lumetry::RunRequest made;
  made.settings = lumetry::GallerySettings::StartValues();
  made.settings.sourceDirectory = dir.path().toStdString();
  made.settings.mediumWidth = 800;
  made.settings.smallWidth = 150;
  lumetry::RunObserver observer;
  QVERIFY(lumetry::ProcessGallery(made, observer).pageWritten());
  // Calling ProcessGallery directly makes the copies and the page but saves no settings file,
  // which gives the kind of gallery this test needs.
  QVERIFY(!QFileInfo::exists(dir.filePath("lumetry.toml")));

  GalleryForm form;
  // Set before opening, to show that a setting the copies say nothing about is kept: the columns
  // stay at 3 while both widths change.
  Find<QLineEdit>(form, "columns")->setText("3");
  QSignalSpy status(&form, &GalleryForm::statusMessage);
  QVERIFY(form.OpenGallery(made.settings.sourceDirectory));
  QCOMPARE(Find<QLineEdit>(form, "mediumWidth")->text(), QStringLiteral("800"));
  QCOMPARE(Find<QLineEdit>(form, "smallWidth")->text(), QStringLiteral("150"));
  QCOMPARE(form.settings().mediumWidth, 800);
  QCOMPARE(form.settings().smallWidth, 150);
  QCOMPARE(form.settings().columns, 3);
  QCOMPARE(Find<QLineEdit>(form, "directory")->text(), dir.path());
  QCOMPARE(status.size(), 1);
  QVERIFY(status[0][0].toString().contains("widths of its copies (medium 800, small 150)"));
}

// View and Edit open the page the run wrote, which their captions name, whatever the folder
// field says afterwards.
void GalleryFormTest::linksOpenTheWrittenPage() {
  QTemporaryDir dir;
  CopyPhotos(dir, {"testorig.jpg"}, {"a.jpg"});
  GalleryForm form;
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QVERIFY(finished.wait(60000));
  // Points the field at another folder after the run. Links built from the field instead of from
  // the run would now open the wrong path.
  Find<QLineEdit>(form, "directory")->setText(dir.path() + "/other");
  QString viewed, edited;
  form.openInBrowser = [&](const QString& path) { viewed = path; };
  form.openInEditor = [&](const QString& path) { edited = path; };
  Find<lumetry::HyperlinkButton>(form, "viewLink")->click();
  Find<lumetry::HyperlinkButton>(form, "editLink")->click();
  QCOMPARE(viewed, dir.path() + "/index.html");
  QCOMPARE(edited, dir.path() + "/index.html");
}

// Process over a page made with another template or title asks first; No leaves it alone.
void GalleryFormTest::processAsksBeforeReplacingAnotherPage() {
  QTemporaryDir dir;
  CopyPhotos(dir, {"testorig.jpg"}, {"a.jpg"});
  GalleryForm form;
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  Find<QComboBox>(form, "template")->setCurrentText("Responsive");
  Find<QLineEdit>(form, "title")->setText("Lake");
  QSignalSpy finished(&form, &GalleryForm::runFinished);
  QStringList asked;
  // The hook reads this by reference, so the same hook answers No in the second press and Yes in
  // the third.
  bool answer = false;
  form.ask = [&](const QString& question) {
    asked << question;
    return answer;
  };
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QVERIFY(finished.wait(60000));
  QVERIFY(asked.isEmpty());  // a new gallery: nothing to replace
  // Keeps the page's bytes from the first run, to be compared after the No and again after the
  // Yes.
  const QByteArray page = [&] {
    QFile file(dir.filePath("index.html"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();

  form.ResetToStartValues();  // as a new user would start: LightBox2, no title
  Find<QLineEdit>(form, "directory")->setText(dir.path());
  Find<QLineEdit>(form, "mediumWidth")->setText("640");
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  // There is no wait before this check: the question is asked while the click is being handled,
  // before any run starts.
  QCOMPARE(asked.size(), 1);
  // Every difference is named, the medium width too: the run saves the form's settings.
  QVERIFY(asked[0].contains("\"Responsive\" becomes \"LightBox2\""));
  QVERIFY(asked[0].contains("\"Lake\" becomes \"\""));
  // The Responsive page's widths were proposed for it, and go with it.
  QVERIFY(asked[0].contains("the medium width 1600 becomes 640"));
  QVERIFY(asked[0].contains("the small width 480 becomes 100"));
  // After a No there is no run and so no signal to wait for; the page can be compared straight
  // away.
  QVERIFY(!form.running());
  QFile file(dir.filePath("index.html"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), page);
  // The same QFile is opened again after the last run, and opening one that is already open fails.
  file.close();

  answer = true;
  QTest::mouseClick(Find<QPushButton>(form, "process"), Qt::LeftButton);
  QVERIFY(finished.wait(60000));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(file.readAll() != page);
}

// The window can grow; the report box takes the room, and what is below it moves down.
void GalleryFormTest::reportTakesTheRoomOfALargerWindow() {
  GalleryForm form;
  form.show();
  const QSize base = form.minimumSize();
  // The window starts at its minimum size, so the growth below is measured from the smallest
  // layout.
  QCOMPARE(form.size(), base);
  auto* report = Find<QPlainTextEdit>(form, "report");
  const QRect before = report->geometry();
  form.resize(base + QSize(200, 300));
  // Moves only the right and bottom edges: the report keeps its top left corner and takes the full
  // 200 and 300 pixels, leaving none to the other controls.
  QCOMPARE(report->geometry(), before.adjusted(0, 0, 200, 300));
  // Shrinking must give back exactly what was taken, or the layout would creep a little with each
  // resize.
  form.resize(base);
  QCOMPARE(report->geometry(), before);
}

// Supplies main(), which creates the application object the widgets need and runs the slots. The
// include after it brings in the meta-object code for the Q_OBJECT class defined in this source
// file, and has to come after that class.
QTEST_MAIN(GalleryFormTest)
#include "gallery_form_test.moc"
