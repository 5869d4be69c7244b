#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QUrl>

#include "app/about_box.h"
#include "app/lock_keys.h"
#include "form/artwork.h"
#include "form/gallery_form.h"
#include "form/hosted_form.h"
#include "form/product.h"
#include "gallery/libraries.h"

namespace lumetry {
namespace {

// Keys that act on the whole document. Inside the form they belong to the focused control,
// so a form control swallows them; Ctrl+C, Ctrl+V and the rest are never taken from the form.
const QKeySequence kNewKey(Qt::CTRL | Qt::Key_N);
const QKeySequence kOpenKey(Qt::CTRL | Qt::Key_O);
const QKeySequence kSaveKey(Qt::CTRL | Qt::Key_S);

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
  // Title bar, system menu, minimise and close; no maximise, and no resizing (fixed size below).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromUtf8(product::kDisplayName));
  setWindowIcon(AppIcon());

  setCentralWidget(form_);
  CreateActions();
  CreateStatusBar();
  // The window follows the form's size and cannot be resized by the user.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  qApp->installEventFilter(this);
}

void MainWindow::CreateActions() {
  fileMenu_ = menuBar()->addMenu(tr("&File"));
  QAction* newAction = fileMenu_->addAction(tr("&New"), this, &MainWindow::ResetForm);
  newAction->setShortcut(kNewKey);
  newAction->setStatusTip(tr("Create a new document"));
  fileMenu_->addSeparator();
  // Held for this session only, as the program remembers nothing from one start to the next;
  // New leaves it as it is.
  QAction* remakeAction = fileMenu_->addAction(tr("&Remake Changed Copies"));
  remakeAction->setCheckable(true);
  remakeAction->setStatusTip(
      tr("Have Process also remake the copies whose photo, size, quality or turn has changed"));
  if (auto* galleryForm = qobject_cast<GalleryForm*>(form_)) {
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

  // Ctrl+O has no menu item: opening a file reads nothing, so it starts afresh like New.
  auto* openAction = new QAction(this);
  openAction->setShortcut(kOpenKey);
  connect(openAction, &QAction::triggered, this, &MainWindow::ResetForm);
  addAction(openAction);
  // Ctrl+S deliberately has no action: the document has nothing to save, and a save dialog
  // would only leave the chosen file empty.

  for (QMenu* menu : {fileMenu_, helpMenu_}) {
    connect(menu, &QMenu::aboutToHide, this, [this] { messagePane_->setText(tr("Ready")); });
  }
}

void MainWindow::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(false);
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
  return widget != nullptr && form_ != nullptr && (widget == form_ || form_->isAncestorOf(widget));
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
      if (InsideForm(watched) &&
          (pressed == kNewKey || pressed == kOpenKey || pressed == kSaveKey)) {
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

void MainWindow::ShowAbout() {
  AboutBox box(CodecLibraryVersions(), this);
  box.exec();
}

}  // namespace lumetry
