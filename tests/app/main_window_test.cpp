#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/about_box.h"
#include "form/gallery_form.h"
#include "form/hosted_form.h"

using lumetry::MainWindow;

namespace {

// Stands in for the gallery form: one edit to hold the focus, and counters for the calls the
// window makes.
class FakeForm : public QWidget, public lumetry::HostedForm {
 public:
  FakeForm() {
    setFixedSize(400, 300);
    edit = new QLineEdit(this);
    edit->setGeometry(10, 10, 200, 24);
  }
  void ResetToStartValues() override { ++resets; }
  void PrepareToClose() override { ++closes; }
  bool OpenGallery(const std::string& folder) override {
    opened.push_back(folder);
    return true;
  }
  bool SaveGallery() override {
    ++saves;
    return true;
  }
  std::string GalleryFolder() const override { return folder; }

  QLineEdit* edit;
  int resets = 0;
  int closes = 0;
  int saves = 0;
  std::vector<std::string> opened;
  std::string folder = "/nowhere/at/all";
};

QAction* FindAction(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

QStringList LabelTexts(const QWidget& widget) {
  QStringList texts;
  for (const QLabel* label : widget.findChildren<QLabel*>()) {
    if (!label->isHidden()) texts << label->text();
  }
  return texts;
}

}  // namespace

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void atLeastTheFormsSize();
  void openSaveAndTheRecentList();
  void menusAndPrompts_data();
  void menusAndPrompts();
  void statusPaneFollowsTheMenu();
  void newResetsTheForm();
  void remakeChangedCopiesReachesTheForm();
  void documentKeys_data();
  void documentKeys();
  void editKeysStayWithTheEdit();
  void closingStopsTheFormFirst();
  void documentationOpensTheGuide();
  void aboutBoxContents();
  void aboutFromTheMenu();
  void noDisplayGivesOneLine();

 private:
  FakeForm* form_ = nullptr;
  MainWindow* window_ = nullptr;
  QStringList picks;  // what the folder picker answers, in turn
  QString pickedFrom;
};

void MainWindowTest::init() {
  // The recent list goes to a settings file of the tests' own, emptied for each test.
  QStandardPaths::setTestModeEnabled(true);
  QSettings(QStringLiteral("lumetry"), QStringLiteral("lumetry")).clear();
  form_ = new FakeForm;
  window_ = new MainWindow(form_);
  window_->pickGalleryFolder = [this](const QString& start) {
    pickedFrom = start;
    return picks.isEmpty() ? QString() : picks.takeFirst();
  };
  window_->show();
  QApplication::setActiveWindow(window_);
  QVERIFY(QTest::qWaitForWindowActive(window_));
}

void MainWindowTest::cleanup() {
  delete window_;
  window_ = nullptr;
  form_ = nullptr;
}

void MainWindowTest::atLeastTheFormsSize() {
  QCOMPARE(window_->windowTitle(), QStringLiteral("Lumetry"));
  QCOMPARE(window_->size(), window_->minimumSize());
  QVERIFY(window_->maximumSize().width() > window_->minimumSize().width());
  QVERIFY(window_->maximumSize().height() > window_->minimumSize().height());

  QCOMPARE(window_->centralWidget()->size(), QSize(400, 300));
  QVERIFY(window_->height() > 300);  // menu bar and status bar come on top of the form
  QVERIFY(window_->statusBar()->isVisible());
}

void MainWindowTest::menusAndPrompts_data() {
  QTest::addColumn<int>("menu");
  QTest::addColumn<int>("item");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("prompt");
  QTest::newRow("New") << 0 << 0 << "&New\tCtrl+N"
                       << "Create a new document";
  QTest::newRow("Open Gallery")
      << 0 << 1 << "&Open Gallery...\tCtrl+O"
      << "Open a gallery folder and load its saved settings into the form";
  QTest::newRow("Save") << 0 << 2 << "&Save\tCtrl+S"
                        << "Save the form's settings in the gallery folder, without a run";
  QTest::newRow("Remake Changed Copies")
      << 0 << 9 << "&Remake Changed Copies"
      << "Have Process also remake the copies whose photo, size, quality or turn has changed";
  QTest::newRow("Exit") << 0 << 11 << "E&xit"
                        << "Quit the application; prompts to save documents";
  QTest::newRow("Documentation") << 1 << 0 << "&Documentation"
                                 << "";
  QTest::newRow("About") << 1 << 1 << "&About"
                         << "Display program information, version number and copyright";
}

void MainWindowTest::menusAndPrompts() {
  QFETCH(int, menu);
  QFETCH(int, item);
  QFETCH(QString, shown);
  QFETCH(QString, prompt);

  const QList<QAction*> titles = window_->menuBar()->actions();
  QCOMPARE(titles.size(), 2);
  QCOMPARE(titles[0]->text(), QStringLiteral("&File"));
  QCOMPARE(titles[1]->text(), QStringLiteral("&Help"));

  // File: New, Open Gallery, Save, a separator and the four recent galleries (hidden while
  // there are none), a separator, Remake Changed Copies, a separator, Exit. Help: no separators.
  const QList<QAction*> items = titles[menu]->menu()->actions();
  QCOMPARE(items.size(), menu == 0 ? 12 : 2);
  for (int i = 0; i < items.size(); ++i) {
    QCOMPARE(items[i]->isSeparator(), menu == 0 && (i == 3 || i == 8 || i == 10));
    QCOMPARE(items[i]->isVisible(), menu != 0 || i < 3 || i > 7);
  }
  QAction* action = items[item];
  QString text = action->text();
  if (!action->shortcut().isEmpty()) text += u'\t' + action->shortcut().toString();
  QCOMPARE(text, shown);
  QCOMPARE(action->statusTip(), prompt);
}

// "Ready" when idle; the highlighted item's prompt while a menu is open, blank for an item
// without one; "Ready" again once the menu closes.
void MainWindowTest::statusPaneFollowsTheMenu() {
  QLabel* pane = window_->messagePane();
  QCOMPARE(pane->text(), QStringLiteral("Ready"));

  // Opened from the menu bar, as the user does: the prompts reach the window through it.
  QMenu* file = window_->fileMenu();
  window_->menuBar()->setActiveAction(file->menuAction());
  QVERIFY(QTest::qWaitForWindowExposed(file));
  file->setActiveAction(FindAction(file, "&New"));
  QCOMPARE(pane->text(), QStringLiteral("Create a new document"));
  file->hide();
  QCOMPARE(pane->text(), QStringLiteral("Ready"));

  QMenu* help = window_->helpMenu();
  window_->menuBar()->setActiveAction(help->menuAction());
  QVERIFY(QTest::qWaitForWindowExposed(help));
  help->setActiveAction(FindAction(help, "&About"));
  QVERIFY(pane->text().startsWith("Display program information"));
  help->setActiveAction(FindAction(help, "&Documentation"));
  QCOMPARE(pane->text(), QString());
  help->hide();
  QCOMPARE(pane->text(), QStringLiteral("Ready"));
}

void MainWindowTest::newResetsTheForm() {
  FindAction(window_->fileMenu(), "&New")->trigger();
  QCOMPARE(form_->resets, 1);
}

// A check item, off at start, whose mnemonic no other File item has. Toggled, it reaches the
// gallery form, and File > New, which puts back only the document's fields, leaves it as it is.
void MainWindowTest::remakeChangedCopiesReachesTheForm() {
  const QString text = QStringLiteral("&Remake Changed Copies");
  QAction* besideStandIn = FindAction(window_->fileMenu(), text);
  QVERIFY(besideStandIn->isCheckable());
  QVERIFY(!besideStandIn->isChecked());
  QSet<QChar> mnemonics;
  for (const QAction* action : window_->fileMenu()->actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    const QString shown = action->text();
    const qsizetype at = shown.indexOf(u'&');
    QVERIFY(at >= 0 && at + 1 < shown.size());
    mnemonics.insert(shown[at + 1].toLower());
  }
  QCOMPARE(mnemonics.size(), 5);

  auto* form = new lumetry::GalleryForm;
  MainWindow window(form);
  QAction* action = FindAction(window.fileMenu(), text);
  QVERIFY(!action->isChecked());
  QVERIFY(!form->remakeChangedCopies());
  action->trigger();
  QVERIFY(form->remakeChangedCopies());
  FindAction(window.fileMenu(), "&New")->trigger();
  QVERIFY(action->isChecked());
  QVERIFY(form->remakeChangedCopies());
  action->trigger();
  QVERIFY(!form->remakeChangedCopies());
}

// Ctrl+O opens a gallery and Ctrl+S saves the form's settings wherever the focus is: the form
// is nearly always focused, and none of its controls uses those keys. Ctrl+N, which throws the
// form's values away, acts only while the focus is outside the form.
void MainWindowTest::documentKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("focusInForm");
  QTest::addColumn<int>("resets");
  QTest::addColumn<int>("opens");
  QTest::addColumn<int>("saves");
  QTest::newRow("Ctrl+N outside the form") << int(Qt::Key_N) << false << 1 << 0 << 0;
  QTest::newRow("Ctrl+O outside the form") << int(Qt::Key_O) << false << 0 << 1 << 0;
  QTest::newRow("Ctrl+S outside the form") << int(Qt::Key_S) << false << 0 << 0 << 1;
  QTest::newRow("Ctrl+N in a form edit") << int(Qt::Key_N) << true << 0 << 0 << 0;
  QTest::newRow("Ctrl+O in a form edit") << int(Qt::Key_O) << true << 0 << 1 << 0;
  QTest::newRow("Ctrl+S in a form edit") << int(Qt::Key_S) << true << 0 << 0 << 1;
}

void MainWindowTest::documentKeys() {
  QFETCH(int, key);
  QFETCH(bool, focusInForm);
  QFETCH(int, resets);
  QFETCH(int, opens);
  QFETCH(int, saves);
  picks = {QStringLiteral("/some/gallery")};

  QTemporaryDir workDir;
  QVERIFY(workDir.isValid());
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(workDir.path()));
  const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });

  form_->edit->setText("holiday");
  QWidget* target = window_;
  if (focusInForm) {
    form_->edit->setFocus();
    QTRY_VERIFY(form_->edit->hasFocus());
    target = form_->edit;
  } else {
    window_->setFocus();
    QTRY_VERIFY(!form_->isAncestorOf(QApplication::focusWidget()));
  }
  QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);

  QCOMPARE(form_->resets, resets);
  QCOMPARE(static_cast<int>(form_->opened.size()), opens);
  QCOMPARE(form_->saves, saves);
  QCOMPARE(form_->edit->text(), QStringLiteral("holiday"));
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  QCOMPARE(QDir(workDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList());
}

// Open starts at the form's folder (or the nearest one above it that exists), and every gallery
// opened or saved goes first in the recent list, which keeps four and drops the oldest.
void MainWindowTest::openSaveAndTheRecentList() {
  QTemporaryDir root;
  QVERIFY(root.isValid());
  form_->folder = (root.path() + "/not/there").toStdString();
  QStringList folders;
  for (const char* name : {"one", "two", "three & co", "four", "five"}) {
    folders << root.path() + "/" + name;
    QVERIFY(QDir().mkpath(folders.back()));
  }
  picks = folders.mid(0, 4);
  for (int i = 0; i < 4; ++i) FindAction(window_->fileMenu(), "&Open Gallery...")->trigger();
  QCOMPARE(pickedFrom, root.path());
  QCOMPARE(static_cast<int>(form_->opened.size()), 4);
  QCOMPARE(form_->opened.back(), folders[3].toStdString());
  QCOMPARE(window_->RecentGalleries(),
           (QStringList{folders[3], folders[2], folders[1], folders[0]}));

  form_->folder = folders[4].toStdString();
  FindAction(window_->fileMenu(), "&Save")->trigger();
  QCOMPARE(form_->saves, 1);
  QCOMPARE(window_->RecentGalleries(),
           (QStringList{folders[4], folders[3], folders[2], folders[1]}));
  // The menu shows them numbered, an ampersand in a name as it is; choosing one opens it.
  const QList<QAction*> items = window_->fileMenu()->actions();
  QCOMPARE(items[6]->text(), "&3 " + QDir::toNativeSeparators(root.path()) + "/three && co");
  QVERIFY(items[4]->isVisible() && items[7]->isVisible());
  items[6]->trigger();
  QCOMPARE(form_->opened.back(), folders[2].toStdString());
  QCOMPARE(window_->RecentGalleries().front(), folders[2]);

  // Kept from one start to the next.
  MainWindow again(new FakeForm);
  QCOMPARE(again.RecentGalleries(), window_->RecentGalleries());
}

void MainWindowTest::editKeysStayWithTheEdit() {
  QLineEdit* edit = form_->edit;
  edit->setText("holiday");
  edit->setFocus();
  QTRY_VERIFY(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(edit->text(), QString());
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(edit->text(), QStringLiteral("holidayholiday"));
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(edit->text(), QStringLiteral("holiday"));
}

// The form must be told before the window goes, whether through the title bar or File > Exit.
void MainWindowTest::closingStopsTheFormFirst() {
  FindAction(window_->fileMenu(), "E&xit")->trigger();
  QCOMPARE(form_->closes, 1);
  QVERIFY(!window_->isVisible());
}

void MainWindowTest::documentationOpensTheGuide() {
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  FindAction(window_->helpMenu(), "&Documentation")->trigger();
  QDesktopServices::unsetUrlHandler("file");

  QCOMPARE(recorder.urls.size(), 1);
  const QUrl url = recorder.urls.front();
  QVERIFY(url.isLocalFile());
  QCOMPARE(url.fileName(), QStringLiteral("guide.html"));
  QVERIFY(QFileInfo(url.toLocalFile()).isFile());
}

void MainWindowTest::aboutBoxContents() {
  const lumetry::AboutBox box({"libjpeg-turbo 2.1.5", "libpng 1.6.39"});
  QCOMPARE(box.windowTitle(), QStringLiteral("About Lumetry"));
  const QString texts = LabelTexts(box).join(u'\n');
  QVERIFY2(texts.contains(QStringLiteral("Lumetry " LUMETRY_VERSION)), qPrintable(texts));
  QVERIFY(texts.contains("Released under the MIT licence"));
  QVERIFY(texts.contains("The Lumetry developers"));
  QVERIFY(texts.contains("libjpeg-turbo 2.1.5\nlibpng 1.6.39"));
  QVERIFY(!texts.contains("Email"));  // no contact address is set
  // The viewers go out with the galleries, so their credit stands with or without libraries.
  const QString viewer = QStringLiteral(
      "Gallery viewers:\nlightbox2 2.12.0 (MIT), with jQuery 3.7.1 (MIT)\nPhotoSwipe 5.4.4 (MIT)");
  QVERIFY(texts.contains(viewer));

  const lumetry::AboutBox bare({});
  const QString bareTexts = LabelTexts(bare).join(u'\n');
  QVERIFY(!bareTexts.contains("libraries"));
  QVERIFY(bareTexts.contains(viewer));
}

void MainWindowTest::aboutFromTheMenu() {
  QString title;
  QTimer::singleShot(0, this, [&title] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      title = box->windowTitle();
      box->close();
    }
  });
  FindAction(window_->helpMenu(), "&About")->trigger();
  QCOMPARE(title, QStringLiteral("About Lumetry"));
}

void MainWindowTest::noDisplayGivesOneLine() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(LUMETRY_GUI_EXE), {});
  QVERIFY(program.waitForFinished(30000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 1);
  QCOMPARE(program.readAllStandardError(),
           QByteArray("lumetry: no display found; use lumetry-cli for the command line\n"));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
