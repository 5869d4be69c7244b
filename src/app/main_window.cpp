#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QUrl>

#include "app/about_box.h"
#include "app/lock_keys.h"
#include "form/artwork.h"
#include "form/gallery_form.h"
#include "form/hosted_form.h"
#include "form/product.h"
#include "gallery/run/libraries.h"

namespace lumetry {
namespace {

// Keys that act on the whole document. Open and Save act wherever the focus is, since no form
// control uses them. New, which throws the form's values away, belongs to the focused control
// inside the form, which swallows it; Ctrl+C, Ctrl+V and the rest are never taken from the form.
const QKeySequence kNewKey(Qt::CTRL | Qt::Key_N);
const QKeySequence kOpenKey(Qt::CTRL | Qt::Key_O);
const QKeySequence kSaveKey(Qt::CTRL | Qt::Key_S);

// The gallery form the window hosts: the form itself, or the one inside the window's contents.
GalleryForm* GalleryFormIn(QWidget* hosted) {
  if (auto* form = qobject_cast<GalleryForm*>(hosted)) return form;
  return hosted ? hosted->findChild<GalleryForm*>() : nullptr;
}

QLabel* IndicatorPane(const QString& widest, QWidget* parent) {
  auto* pane = new QLabel(parent);
  pane->setAlignment(Qt::AlignCenter);
  pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(widest) +
                        2 * pane->fontMetrics().averageCharWidth());
  return pane;
}

}  // namespace

MainWindow::MainWindow(QWidget* form, QWidget* parent)
    : QMainWindow(parent), form_(form), hostedForm_(dynamic_cast<HostedForm*>(form)) {
  pickGalleryFolder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, tr("Open Gallery"), start);
  };
  setWindowTitle(QString::fromUtf8(product::kDisplayName));
  setWindowIcon(AppIcon());

  setCentralWidget(form_);
  CreateActions();
  CreateStatusBar();
  // The form's own size is the smallest the window takes; a larger window gives the form the
  // room, which its report box takes.
  layout()->setSizeConstraint(QLayout::SetMinimumSize);
  resize(sizeHint());

  qApp->installEventFilter(this);
}

void MainWindow::CreateActions() {
  fileMenu_ = menuBar()->addMenu(tr("&File"));
  QAction* newAction = fileMenu_->addAction(tr("&New"), this, &MainWindow::ResetForm);
  newAction->setShortcut(kNewKey);
  newAction->setStatusTip(tr("Create a new document"));
  QAction* openAction =
      fileMenu_->addAction(tr("&Open Gallery..."), this, &MainWindow::OpenGallery);
  openAction->setShortcut(kOpenKey);
  openAction->setStatusTip(tr("Open a gallery folder and load its saved settings into the form"));
  QAction* saveAction = fileMenu_->addAction(tr("&Save"), this, &MainWindow::SaveGallery);
  saveAction->setShortcut(kSaveKey);
  saveAction->setStatusTip(tr("Save the form's settings in the gallery folder, without a run"));
  recentSeparator_ = fileMenu_->addSeparator();
  for (int i = 0; i < kRecentGalleries; ++i) {
    QAction* recent = fileMenu_->addAction(QString());
    recent->setStatusTip(tr("Open this gallery"));
    connect(recent, &QAction::triggered, this, [this, recent] {
      if (hostedForm_ && hostedForm_->OpenGallery(recent->data().toString().toStdString())) {
        NoteRecentGallery(recent->data().toString());
      }
    });
    recentActions_ << recent;
  }
  ShowRecentGalleries();
  fileMenu_->addSeparator();
  // Held for this session only, as the program remembers nothing from one start to the next;
  // New leaves it as it is.
  QAction* remakeAction = fileMenu_->addAction(tr("&Remake Changed Copies"));
  remakeAction->setCheckable(true);
  remakeAction->setStatusTip(
      tr("Have Process also remake the copies whose photo, size, quality or turn has changed"));
  if (auto* galleryForm = GalleryFormIn(form_)) {
    remakeAction->setChecked(galleryForm->remakeChangedCopies());
    connect(remakeAction, &QAction::toggled, galleryForm, &GalleryForm::SetRemakeChangedCopies);
  }
  fileMenu_->addSeparator();
  QAction* exitAction = fileMenu_->addAction(tr("E&xit"), this, &QWidget::close);
  exitAction->setStatusTip(tr("Quit the application; prompts to save documents"));

  helpMenu_ = menuBar()->addMenu(tr("&Help"));
  helpMenu_->addAction(tr("&Documentation"), this, &MainWindow::OpenDocumentation);
  QAction* aboutAction = helpMenu_->addAction(tr("&About"), this, &MainWindow::ShowAbout);
  aboutAction->setStatusTip(tr("Display program information, version number and copyright"));

  if (auto* galleryForm = GalleryFormIn(form_)) {
    connect(galleryForm, &GalleryForm::galleryUsed, this, &MainWindow::NoteRecentGallery);
  }

  for (QMenu* menu : {fileMenu_, helpMenu_}) {
    connect(menu, &QMenu::aboutToHide, this, [this] { messagePane_->setText(tr("Ready")); });
  }
}

namespace {

QSettings UserSettings() { return QSettings(QStringLiteral("lumetry"), QStringLiteral("lumetry")); }

// Where the recent list is kept, one entry a key, as the classic recent-file list has it.
constexpr auto kRecentGroup = "Recent File List";

}  // namespace

QStringList MainWindow::RecentGalleries() const {
  QSettings settings = UserSettings();
  settings.beginGroup(kRecentGroup);
  QStringList folders;
  for (int i = 1; i <= kRecentGalleries; ++i) {
    const QString folder = settings.value(QStringLiteral("File%1").arg(i)).toString();
    if (!folder.isEmpty()) folders << folder;
  }
  return folders;
}

void MainWindow::NoteRecentGallery(const QString& folder) {
  const QString cleaned = QDir::cleanPath(folder);
  QStringList folders = RecentGalleries();
  folders.removeAll(cleaned);
  folders.prepend(cleaned);
  QSettings settings = UserSettings();
  settings.beginGroup(kRecentGroup);
  for (int i = 1; i <= kRecentGalleries; ++i) {
    const QString key = QStringLiteral("File%1").arg(i);
    if (i <= folders.size()) {
      settings.setValue(key, folders[i - 1]);
    } else {
      settings.remove(key);
    }
  }
  settings.endGroup();
  settings.sync();
  ShowRecentGalleries();
}

void MainWindow::ShowRecentGalleries() {
  const QStringList folders = RecentGalleries();
  recentSeparator_->setVisible(!folders.isEmpty());
  for (int i = 0; i < recentActions_.size(); ++i) {
    QAction* action = recentActions_[i];
    action->setVisible(i < folders.size());
    if (i >= folders.size()) continue;
    // "&1 /home/me/Pictures/Lake", with the ampersands of the path shown as they are.
    QString shown = QDir::toNativeSeparators(folders[i]);
    shown.replace(u'&', QStringLiteral("&&"));
    action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    action->setData(folders[i]);
  }
}

void MainWindow::OpenGallery() {
  if (!hostedForm_) return;
  const QString typed = QString::fromStdString(hostedForm_->GalleryFolder());
  const QString folder = pickGalleryFolder(NearestFolder(typed.trimmed()));
  if (folder.isEmpty()) return;
  if (hostedForm_->OpenGallery(folder.toStdString())) NoteRecentGallery(folder);
}

void MainWindow::SaveGallery() {
  if (hostedForm_ && hostedForm_->SaveGallery()) {
    NoteRecentGallery(QString::fromStdString(hostedForm_->GalleryFolder()));
  }
}

void MainWindow::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  messagePane_ = new QLabel(tr("Ready"), bar);
  bar->addWidget(messagePane_, 1);
  if (ReadLockKeys()) {
    capsPane_ = IndicatorPane(tr("CAP"), bar);
    numPane_ = IndicatorPane(tr("NUM"), bar);
    scrollPane_ = IndicatorPane(tr("SCRL"), bar);
    for (QLabel* pane : {capsPane_, numPane_, scrollPane_}) bar->addPermanentWidget(pane);
    RefreshLockIndicators();
  }
}

void MainWindow::RefreshLockIndicators() {
  if (capsPane_ == nullptr) return;
  const std::optional<LockKeys> keys = ReadLockKeys();
  if (!keys) return;
  capsPane_->setText(keys->caps ? tr("CAP") : QString());
  numPane_->setText(keys->num ? tr("NUM") : QString());
  scrollPane_->setText(keys->scroll ? tr("SCRL") : QString());
}

bool MainWindow::MenuOpen() const { return fileMenu_->isVisible() || helpMenu_->isVisible(); }

bool MainWindow::InsideForm(QObject* object) const {
  auto* widget = qobject_cast<QWidget*>(object);
  QWidget* form = GalleryFormIn(form_);
  if (form == nullptr) form = form_;
  return widget != nullptr && form != nullptr && (widget == form || form->isAncestorOf(widget));
}

bool MainWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::StatusTip: {
      // The first pane shows the highlighted item's prompt while a menu is open (blank for an
      // item without one) and "Ready" otherwise.
      const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
      messagePane_->setText(tip.isEmpty() && !MenuOpen() ? tr("Ready") : tip);
      return true;
    }
    case QEvent::WindowActivate:
      RefreshLockIndicators();
      break;
    default:
      break;
  }
  return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // Accepting the override hands the key to the focused form control instead of the
      // window's shortcut, which is how the form keeps the document keys to itself.
      auto* key = static_cast<QKeyEvent*>(event);
      const QKeySequence pressed(key->keyCombination());
      if (InsideForm(watched) && pressed == kNewKey) {
        key->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Read the indicators only for the lock keys themselves: each read asks the X server.
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
          RefreshLockIndicators();
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (hostedForm_ != nullptr) hostedForm_->PrepareToClose();
  event->accept();
}

void MainWindow::ResetForm() {
  if (hostedForm_ != nullptr) hostedForm_->ResetToStartValues();
}

QString MainWindow::GuidePath() {
  const QString installed =
      QDir(QCoreApplication::applicationDirPath())
          .absoluteFilePath(QStringLiteral(LUMETRY_DOCDIR_FROM_BINDIR "/guide.html"));
  const QString sourceTree = QStringLiteral(LUMETRY_SOURCE_DOCDIR "/guide.html");
  for (const QString& path : {installed, sourceTree}) {
    if (QFileInfo(path).isFile()) return QDir::cleanPath(path);
  }
  return {};
}

// Like any shell action, a missing guide or browser is not reported.
void MainWindow::OpenDocumentation() {
  const QString guide = GuidePath();
  if (!guide.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(guide));
}

std::unique_ptr<MainWindow> MakeGalleryWindow() {
  auto* form = new GalleryForm;
  auto window = std::make_unique<MainWindow>(form);
  QObject::connect(form, &GalleryForm::statusMessage, window.get(),
                   [pane = window->messagePane()](const QString& text) {
                     pane->setText(text.isEmpty() ? QObject::tr("Ready") : text);
                   });
  return window;
}

void MainWindow::ShowAbout() {
  AboutBox box(CodecLibraryVersions(), this);
  box.exec();
}

}  // namespace lumetry
