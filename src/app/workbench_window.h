// The desktop program's window: the main window's frame (its menus, recent galleries, status bar
// and About box) around the workbench of photos and the gallery form, with the Edit and Gallery
// menus and a tool bar for curating. It keeps its size, its splitters and the last gallery per
// user, and asks before it closes over edits that are not saved.
#pragma once

#include <QString>
#include <functional>

#include "app/main_window.h"
#include "form/workbench.h"

class QMenu;
class QToolBar;

namespace lumetry {

class WorkbenchWindow : public MainWindow {
  Q_OBJECT

 public:
  explicit WorkbenchWindow(QWidget* parent = nullptr);

  Workbench* workbench() const { return workbench_; }
  QMenu* editMenu() const { return editMenu_; }
  QMenu* galleryMenu() const { return galleryMenu_; }
  QToolBar* toolBar() const { return toolBar_; }

  // Opens the gallery in `folder` as File > Open Gallery does, a relative path taken from the
  // current folder: `lumetry DIR`.
  bool OpenGalleryFolder(const QString& folder);
  // The gallery last open, when no other is given. False when there was none to open.
  bool OpenLastGallery();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  void SaveWindowState() const;
  void ShowTitle();

  Workbench* workbench_;
  QMenu* editMenu_ = nullptr;
  QMenu* galleryMenu_ = nullptr;
  QToolBar* toolBar_ = nullptr;
};

}  // namespace lumetry
