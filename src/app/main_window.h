// The main window: a frame around the gallery form, at least the form's size, with the menus,
// the recent galleries, the status bar and the About box. It holds no gallery logic; everything
// after start-up happens on the form.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;

namespace lumetry {

class HostedForm;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Takes `form` as the central widget and fits the window around its size. When `form` also
  // implements HostedForm, File > New and closing the window reach it; when it is the gallery
  // form, so does File > Remake Changed Copies.
  explicit MainWindow(QWidget* form, QWidget* parent = nullptr);

  // The user guide shipped with the program: beside the installed program, else in the source
  // tree when run from a build folder. Empty when neither is there.
  static QString GuidePath();

  QMenu* fileMenu() const { return fileMenu_; }
  QMenu* helpMenu() const { return helpMenu_; }
  QLabel* messagePane() const { return messagePane_; }

  // The galleries last opened, saved or made, newest first, at most kRecentGalleries; kept per
  // user (QSettings) from one start to the next.
  static constexpr int kRecentGalleries = 4;
  QStringList RecentGalleries() const;
  // Puts `folder` first in the recent list.
  void NoteRecentGallery(const QString& folder);

  // Asks for the folder File > Open Gallery opens, starting at `start`; tests answer it.
  std::function<QString(const QString& start)> pickGalleryFolder;

 public slots:
  void RefreshLockIndicators();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateStatusBar();
  void ResetForm();
  void OpenGallery();
  void SaveGallery();
  void ShowRecentGalleries();
  void OpenDocumentation();
  void ShowAbout();
  bool MenuOpen() const;
  bool InsideForm(QObject* object) const;

  QWidget* form_;
  HostedForm* hostedForm_;
  QMenu* fileMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QLabel* messagePane_ = nullptr;
  QLabel* capsPane_ = nullptr;
  QLabel* numPane_ = nullptr;
  QLabel* scrollPane_ = nullptr;
  QAction* recentSeparator_ = nullptr;
  QList<QAction*> recentActions_;
};

// The program's window as lumetry starts it: the gallery form inside, its status lines in the
// status bar. The tests that drive the program's window build it here too.
std::unique_ptr<MainWindow> MakeGalleryWindow();

}  // namespace lumetry
