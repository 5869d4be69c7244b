/*
 * Builds the curating window on top of the plain one: the base class supplies the File and Help
 * menus, recent list and status bar, and this code wraps them around a Workbench. The workbench
 * owns the actions, and the menus and tool bar here only present them, so enabling or running one
 * goes through the same object. Its signals come back as status lines and title changes. Window
 * size and splitter layout are read from the user's settings at construction and written back only
 * once a close has been agreed to.
 */
#include "app/workbench_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <tuple>

#include "form/artwork.h"
#include "form/file_names.h"
#include "form/gallery_form.h"
#include "form/product.h"

namespace lumetry {
namespace {

// The store that also holds the recent galleries; the "Window/" prefix of the keys below keeps the
// two apart.
QSettings UserSettings() { return QSettings(QStringLiteral("lumetry"), QStringLiteral("lumetry")); }

constexpr auto kGeometryKey = "Window/geometry";
constexpr auto kLayoutKey = "Window/splitters";
// The size the window opens at the first time, where the screen has the room.
constexpr QSize kFirstSize(1280, 800);

}  // namespace

// The base constructor makes the new Workbench its central widget before workbench_ is
// initialised, so the pointer can be fetched back from there and the cast is exact.
WorkbenchWindow::WorkbenchWindow(QWidget* parent)
    : MainWindow(new Workbench, parent), workbench_(static_cast<Workbench*>(centralWidget())) {
  setObjectName(QStringLiteral("workbenchWindow"));
  CreateMenus();
  // The workbench is larger than the form alone: the window is no longer held to its size hint.
  layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
  // Taken after CreateMenus, so that the tool bar counts towards the smallest size.
  setMinimumSize(minimumSizeHint());
  QSize first = kFirstSize;
  if (const QScreen* screen = QApplication::primaryScreen()) {
    first = first.boundedTo(screen->availableGeometry().size());
  }
  // The minimum wins over the screen: with 1366x728 available the window opens at 1280x728, unless
  // its minimum is taller. This comes before restoreGeometry, which leaves the size alone when
  // nothing is saved yet.
  resize(first.expandedTo(minimumSize()));
  QSettings settings = UserSettings();
  restoreGeometry(settings.value(QString::fromLatin1(kGeometryKey)).toByteArray());
  workbench_->RestoreLayout(settings.value(QString::fromLatin1(kLayoutKey)).toByteArray());

  connect(workbench_->form(), &GalleryForm::statusMessage, this, [this](const QString& text) {
    messagePane()->setText(text.isEmpty() ? tr("Ready") : text);
  });
  connect(workbench_, &Workbench::statusMessage, this, [this](const QString& text) {
    messagePane()->setText(text.isEmpty() ? tr("Ready") : text);
  });
  connect(workbench_, &Workbench::editsChanged, this, &WorkbenchWindow::ShowTitle);
  // The signal reports only later changes, so the first title is set by hand.
  ShowTitle();
}

void WorkbenchWindow::CreateMenus() {
  const Workbench::Actions& a = workbench_->actions();
  a.turnLeft->setIcon(TurnArrowIcon(TurnDirection::kLeft));
  a.turnRight->setIcon(TurnArrowIcon(TurnDirection::kRight));
  a.undo->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  a.redo->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  a.exclude->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
  a.editTexts->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  a.setCover->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
  a.process->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  a.viewPage->setIcon(style()->standardIcon(QStyle::SP_DirLinkIcon));

  editMenu_ = new QMenu(tr("&Edit"), this);
  editMenu_->addActions({a.undo, a.redo});
  editMenu_->addSeparator();
  editMenu_->addActions({a.turnLeft, a.turnRight, a.exclude});
  editMenu_->addSeparator();
  editMenu_->addActions({a.editTexts, a.setCover, a.editAlbum});
  galleryMenu_ = new QMenu(tr("&Gallery"), this);
  galleryMenu_->addActions({a.process, a.viewPage});
  // Both go in before Help, which gives File, Edit, Gallery, Help.
  menuBar()->insertMenu(helpMenu()->menuAction(), editMenu_);
  menuBar()->insertMenu(helpMenu()->menuAction(), galleryMenu_);
  for (QMenu* menu : {editMenu_, galleryMenu_}) {
    connect(menu, &QMenu::aboutToHide, this, [this] { messagePane()->setText(tr("Ready")); });
  }

  toolBar_ = addToolBar(tr("Curating"));
  toolBar_->setObjectName(QStringLiteral("curatingToolBar"));
  toolBar_->setMovable(false);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolBar_->addActions({a.turnLeft, a.turnRight, a.exclude, a.editTexts, a.setCover});
  toolBar_->addSeparator();
  // The menu's items name what they undo; the tool bar's are short.
  for (auto [menuAction, text, icon] : {std::tuple(a.undo, tr("Undo"), QStyle::SP_ArrowBack),
                                        std::tuple(a.redo, tr("Redo"), QStyle::SP_ArrowForward)}) {
    // A second action stands in for the menu's, since one action has one text. It copies the
    // enabled state now and on each change, and passes its click on to the menu's action.
    auto* tool = toolBar_->addAction(style()->standardIcon(icon), text);
    tool->setEnabled(menuAction->isEnabled());
    connect(menuAction, &QAction::changed, tool, [tool, menuAction] {
      tool->setEnabled(menuAction->isEnabled());
      // text() returns a copy, so removing the mnemonic's ampersand leaves the menu item as it is.
      tool->setToolTip(menuAction->text().remove(u'&'));
    });
    connect(tool, &QAction::triggered, menuAction, &QAction::trigger);
  }
  toolBar_->addSeparator();
  toolBar_->addActions({a.process, a.viewPage});
}

// The path is made absolute first, as the recent list outlives the current directory: "../Lake/"
// given in /home/me/Pictures is kept as /home/me/Lake. A folder that fails to open is not noted.
bool WorkbenchWindow::OpenGalleryFolder(const QString& folder) {
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (!workbench_->OpenGallery(FileNameBytes(absolute))) return false;
  NoteRecentGallery(absolute);
  return true;
}

// Tries the newest entry only; when that folder is gone, older ones are not opened in its place.
bool WorkbenchWindow::OpenLastGallery() {
  const QStringList recent = RecentGalleries();
  if (recent.isEmpty() || !QFileInfo(recent.front()).isDir()) return false;
  return OpenGalleryFolder(recent.front());
}

void WorkbenchWindow::ShowTitle() {
  const std::string folder = workbench_->GalleryFolder();
  QString title = QString::fromUtf8(product::kDisplayName);
  if (!workbench_->curation().empty()) {
    // Qt shows [*] as an asterisk while the window is marked modified, and as nothing otherwise.
    // Both values go into one arg call, so a "%2" in a folder's name is not taken for a
    // placeholder.
    title = QStringLiteral("%1[*] \u2014 %2")
                .arg(QDir::toNativeSeparators(FileNameText(workbench_->curation().album(0).folder)),
                     title);
  }
  setWindowTitle(title);
  setWindowModified(workbench_->HasUnsavedEdits());
}

void WorkbenchWindow::SaveWindowState() const {
  QSettings settings = UserSettings();
  settings.setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
  settings.setValue(QString::fromLatin1(kLayoutKey), workbench_->SaveLayout());
  settings.sync();
}

void WorkbenchWindow::closeEvent(QCloseEvent* event) {
  // Asked before anything else: a refusal leaves the window open and the saved state untouched.
  if (!workbench_->MayDropEdits(/*closing=*/true)) {
    event->ignore();
    return;
  }
  SaveWindowState();
  MainWindow::closeEvent(event);
}

}  // namespace lumetry
