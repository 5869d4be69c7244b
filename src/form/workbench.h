// The desktop program's window contents, built around the photos: the gallery's albums as a
// tree, the chosen album's photos as a grid of thumbnails, a preview of the current photo with
// its texts as the page shows them, and the gallery form, every field of it, as the settings
// beside them, with the report of the last run under it as a list. Photos are turned, left out
// and given titles and captions from actions the window puts in its menus and tool bar, each
// undone and redone on one stack; what they change is saved in the gallery's settings, never in
// a photo.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form/curation.h"
#include "form/curation_commands.h"
#include "form/hosted_form.h"
#include "gallery/settings/settings_file.h"

class QAction;
class QListView;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSplitter;
class QTreeView;
class QUndoStack;

namespace lumetry {

class AlbumDialog;
class AlbumModel;
class GalleryForm;
class PhotoDelegate;
class PhotoModel;
class PhotoPreview;
class PhotoTextDialog;
class ThumbnailCache;

class Workbench : public QWidget, public HostedForm {
  Q_OBJECT

 public:
  // The thumbnails' side in device-independent pixels: the small copies at their start width
  // (100) show at their own size.
  static constexpr int kThumbnailSide = 112;

  explicit Workbench(QWidget* parent = nullptr);
  ~Workbench() override;

  GalleryForm* form() const { return form_; }
  Curation& curation() { return *curation_; }
  AlbumModel* albumModel() const { return albumModel_; }
  PhotoModel* photoModel() const { return photoModel_; }
  ThumbnailCache& thumbnails() const { return *thumbnails_; }
  QTreeView* albumTree() const { return albumTree_; }
  QListView* photoGrid() const { return photoGrid_; }
  PhotoPreview* preview() const { return preview_; }
  QListWidget* reportList() const { return reportList_; }
  QUndoStack* undoStack() const { return undoStack_; }

  // What the window puts in its menus and tool bar. The photo actions' keys work where the
  // photos are (the grid, the preview, the tree), never in a field of the form.
  struct Actions {
    QAction* undo;
    QAction* redo;
    QAction* turnLeft;
    QAction* turnRight;
    QAction* exclude;
    QAction* editTexts;
    QAction* setCover;
    QAction* editAlbum;
    QAction* process;
    QAction* viewPage;
  };
  const Actions& actions() const { return actions_; }

  // HostedForm: File > New, Open, Save and closing, for the form and the albums together.
  void ResetToStartValues() override;
  bool OpenGallery(const std::string& folder) override;
  bool SaveGallery() override;
  std::string GalleryFolder() const override;
  void PrepareToClose() override;

  // Edits of the gallery's settings not saved yet: the form's, or an album's below the top.
  bool HasUnsavedEdits() const;
  // Before what would lose them (opening another gallery, or `closing` the window): true to go
  // on, having saved them or been told to drop them. Asks through `askToSave` (Save, Discard or
  // Cancel). Saving them as the window closes stops a run under way first, as closing does.
  enum class SaveAnswer { kSave, kDiscard, kCancel };
  std::function<SaveAnswer()> askToSave;
  bool MayDropEdits(bool closing = false);

  // The splitters' places, as the window keeps them.
  QByteArray SaveLayout() const;
  void RestoreLayout(const QByteArray& layout);

  // Shows the dialogs; tests answer them instead.
  std::function<bool(PhotoTextDialog&)> runTextDialog;
  std::function<bool(AlbumDialog&)> runAlbumDialog;

  // What the actions do, on the selected photos of the album shown.
  void TurnSelected(Turn direction);
  void ToggleExcluded();
  void EditTexts();
  void SetCover();
  void EditAlbum();
  // Shows the photo `path` (relative to the gallery's folder) selected in its album.
  bool SelectPhoto(const std::string& path);
  // The album shown.
  std::optional<std::size_t> shownAlbum() const;
  void ShowAlbum(std::size_t album);

 signals:
  // A line for the window's status bar.
  void statusMessage(const QString& text);
  // Whether there are edits not saved may have changed.
  void editsChanged();

 private:
  void BuildActions();
  void ConnectForm();
  void AfterOpen(bool fromFile);
  void Reload(bool keepEdits);
  void TakeSnapshot();
  SavedSettings FormSnapshot() const;
  std::vector<int> SelectedRows() const;
  void Push(const QString& text, std::vector<CurationChange> changes);
  void ShowCurrentPhoto();
  void UpdateActions();
  bool BeforeRun();
  void ShowRunProgress(int done, int total, const QStringList& finished);
  void ShowReport();
  void ReportActivated(QListWidgetItem* item);

  GalleryForm* form_;
  std::unique_ptr<Curation> curation_;
  std::unique_ptr<ThumbnailCache> thumbnails_;
  AlbumModel* albumModel_;
  PhotoModel* photoModel_;
  QUndoStack* undoStack_;
  QTreeView* albumTree_;
  QListView* photoGrid_;
  PhotoPreview* preview_;
  QListWidget* reportList_;
  QSplitter* mainSplitter_;
  QSplitter* centreSplitter_;
  QSplitter* sideSplitter_;
  QMenu* photoMenu_;
  QMenu* albumMenu_;
  Actions actions_{};

  SavedSettings formSaved_;    // the form's settings as its gallery's file has them
  SavedSettings runSettings_;  // what the run under way saves when it is done
  bool saveAfterRun_ = false;
  bool opening_ = false;  // a gallery is being opened: the form's signals of it are ours
  // Photos turned since the last run, whose copies the run may have to make anew.
  std::vector<std::pair<std::string, std::string>> turnedSinceRun_;  // album path, photo
  QElapsedTimer runClock_;
};

}  // namespace lumetry
