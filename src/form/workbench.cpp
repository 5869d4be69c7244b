/*
 * Joins the album tree, the photo grid, the preview, the form and the report list in one widget
 * and keeps them in step. The tree's current item sets the album of the photo model, and the
 * grid's current photo sets the preview. Edits made here become lists of changes, each pushed as
 * one command on the undo stack. The form runs the gallery: a hook saves edits before a run, and
 * its signals bring progress and the result. Unsaved edits are found by comparing the form with a
 * snapshot, which has to be taken anew after each opening, save or reset.
 */
#include "form/workbench.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <utility>

#include "base/text.h"
#include "form/album_model.h"
#include "form/curation_commands.h"
#include "form/curation_dialogs.h"
#include "form/file_names.h"
#include "form/gallery_form.h"
#include "form/photo_model.h"
#include "form/photo_preview.h"
#include "form/thumbnail_cache.h"
#include "gallery/run/run.h"
#include "gallery/store/copy_record.h"

namespace lumetry {
namespace {

constexpr int kReportPathRole = Qt::UserRole + 1;  // the photo a report line names
constexpr int kReportPageRole = Qt::UserRole + 2;  // the line names the page written

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The turn a photo turned `was` has after a quarter turn `direction`: a quarter turn is the most
// a copy turns, so a second one the same way changes nothing.
Turn TurnedFurther(Turn was, Turn direction) {
  // From no turn, right gives right; from right, another right stays right, and left goes back to
  // no turn rather than on to left.
  if (was == Turn::kNone) return direction;
  return was == direction ? was : Turn::kNone;
}

// "about 40 s left", "about 3 min left".
QString TimeLeft(qint64 milliseconds) {
  // Seconds round up and never show as zero: 40,001 ms is "about 41 s left".
  const qint64 seconds = (milliseconds + 999) / 1000;
  if (seconds < 60) return Workbench::tr("about %1 s left").arg(std::max<qint64>(seconds, 1));
  // Minutes round to the nearest: 89 s is 1 minute, 90 s is 2.
  return Workbench::tr("about %1 min left").arg((seconds + 30) / 60);
}

}  // namespace

// The models come before the views that show them. ConnectForm has to follow setModel, which gives
// each view the selection model it connects to, and BuildActions has to precede UpdateActions,
// which enables the actions.
Workbench::Workbench(QWidget* parent) : QWidget(parent) {
  form_ = new GalleryForm;
  curation_ = std::make_unique<Curation>(*form_);
  // Thumbnails are made in device pixels, so a display scaled by 2 gets them twice as large and
  // sharp; a ratio below 1 does not shrink them.
  const int pixels = static_cast<int>(kThumbnailSide * std::max(1.0, qApp->devicePixelRatio()));
  thumbnails_ = std::make_unique<ThumbnailCache>(pixels);
  albumModel_ = new AlbumModel(*curation_, this);
  photoModel_ = new PhotoModel(*curation_, *thumbnails_, this);
  undoStack_ = new QUndoStack(this);

  albumTree_ = new QTreeView;
  albumTree_->setObjectName(QStringLiteral("albums"));
  albumTree_->setModel(albumModel_);
  albumTree_->setUniformRowHeights(true);
  albumTree_->setRootIsDecorated(true);
  albumTree_->header()->setStretchLastSection(false);
  albumTree_->header()->setSectionResizeMode(AlbumModel::kAlbumColumn, QHeaderView::Stretch);
  albumTree_->header()->setSectionResizeMode(AlbumModel::kPhotosColumn,
                                             QHeaderView::ResizeToContents);
  albumTree_->setContextMenuPolicy(Qt::CustomContextMenu);
  albumTree_->setMinimumWidth(160);

  photoGrid_ = new QListView;
  photoGrid_->setObjectName(QStringLiteral("photos"));
  photoGrid_->setModel(photoModel_);
  auto* delegate = new PhotoDelegate(kThumbnailSide, this);
  photoGrid_->setItemDelegate(delegate);
  photoGrid_->setViewMode(QListView::IconMode);
  photoGrid_->setMovement(QListView::Static);
  photoGrid_->setResizeMode(QListView::Adjust);
  // All items having one size, the view need not measure each of them in a large album.
  photoGrid_->setUniformItemSizes(true);
  photoGrid_->setWrapping(true);
  photoGrid_->setSpacing(2);
  photoGrid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  photoGrid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  photoGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
  photoGrid_->setMinimumSize(2 * kThumbnailSide, kThumbnailSide + 60);
  photoGrid_->setAccessibleName(tr("Photos"));

  preview_ = new PhotoPreview;
  preview_->setObjectName(QStringLiteral("preview"));
  reportList_ = new QListWidget;
  reportList_->setObjectName(QStringLiteral("reportList"));
  reportList_->setAccessibleName(tr("Report"));
  reportList_->setMinimumHeight(60);
  reportList_->setWordWrap(true);

  centreSplitter_ = new QSplitter(Qt::Vertical);
  centreSplitter_->addWidget(photoGrid_);
  centreSplitter_->addWidget(preview_);
  centreSplitter_->setStretchFactor(0, 3);
  centreSplitter_->setStretchFactor(1, 2);
  sideSplitter_ = new QSplitter(Qt::Vertical);
  sideSplitter_->addWidget(form_);
  sideSplitter_->addWidget(reportList_);
  // Spare height goes to the report, since the form has stretch 0; in the main splitter below,
  // spare width goes to the centre in the same way.
  sideSplitter_->setStretchFactor(0, 0);
  sideSplitter_->setStretchFactor(1, 1);
  mainSplitter_ = new QSplitter(Qt::Horizontal);
  mainSplitter_->addWidget(albumTree_);
  mainSplitter_->addWidget(centreSplitter_);
  mainSplitter_->addWidget(sideSplitter_);
  mainSplitter_->setStretchFactor(0, 0);
  mainSplitter_->setStretchFactor(1, 1);
  mainSplitter_->setStretchFactor(2, 0);
  // A pane dragged small stops at its minimum size instead of vanishing.
  for (QSplitter* splitter : {mainSplitter_, centreSplitter_, sideSplitter_}) {
    splitter->setChildrenCollapsible(false);
  }
  // Where a window of 1280 x 800 starts, before the user moves them: the form at its width.
  mainSplitter_->setSizes({190, 580, form_->minimumWidth()});
  centreSplitter_->setSizes({460, 250});
  mainSplitter_->setObjectName(QStringLiteral("mainSplitter"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mainSplitter_);
  setTabOrder(albumTree_, photoGrid_);
  setTabOrder(photoGrid_, form_);

  BuildActions();
  ConnectForm();
  TakeSnapshot();
  UpdateActions();
}

// Takes things down in an order that lets none of them call into what is already gone.
Workbench::~Workbench() {
  // The hook holds `this`, so it goes first and cannot be called while the form closes.
  form_->beforeRun = nullptr;
  PrepareToClose();
  // Disconnected only after PrepareToClose, so a runFinished emitted there still reaches its
  // handler, and with it a save put off until the run's end.
  form_->disconnect(this);
  undoStack_->disconnect(this);  // it says its index changed as it empties itself
  // The views, the preview and the form go before what they show.
  delete mainSplitter_;
  // Left to their parent, the models would be deleted by QWidget's destructor, after the members
  // curation_ and thumbnails_ that they were given are destroyed.
  delete photoModel_;
  delete albumModel_;
}

// Makes the actions once and adds the same ones to the views and the menus, so enabling one or
// changing its text in UpdateActions shows everywhere.
void Workbench::BuildActions() {
  auto make = [this](const QString& text, const QList<QKeySequence>& keys, const QString& tip,
                     void (Workbench::*slot)()) {
    auto* action = new QAction(text, this);
    action->setShortcuts(keys);
    action->setStatusTip(tip);
    // The keys work only while a widget the action was added to, or a child of it, has the focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  // The turns take their direction along.
  actions_.turnLeft = new QAction(tr("Turn &Left"), this);
  actions_.turnLeft->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
  actions_.turnLeft->setStatusTip(tr("Turn the selected photos' copies a quarter turn left"));
  connect(actions_.turnLeft, &QAction::triggered, this, [this] { TurnSelected(Turn::kLeft); });
  actions_.turnRight = new QAction(tr("Turn &Right"), this);
  actions_.turnRight->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
  actions_.turnRight->setStatusTip(tr("Turn the selected photos' copies a quarter turn right"));
  connect(actions_.turnRight, &QAction::triggered, this, [this] { TurnSelected(Turn::kRight); });
  actions_.exclude = make(tr("E&xclude"), {QKeySequence(Qt::Key_X), QKeySequence::Delete},
                          tr("Leave the selected photos out of the page, or put them back"),
                          &Workbench::ToggleExcluded);
  actions_.editTexts =
      make(tr("Edit &Title and Caption..."), {QKeySequence(Qt::Key_F2)},
           tr("Give the selected photos a title and caption of their own"), &Workbench::EditTexts);
  actions_.setCover = make(tr("Set as Album &Cover"), {},
                           tr("Have the current photo stand for its album on the page above"),
                           &Workbench::SetCover);
  actions_.editAlbum = make(tr("Edit &Album..."), {QKeySequence(Qt::ALT | Qt::Key_Return)},
                            tr("The album's title, description and cover"), &Workbench::EditAlbum);
  // Actions made by the stack enable themselves as there is something to undo or redo, and add the
  // command's text to their own, so UpdateActions leaves them alone.
  actions_.undo = undoStack_->createUndoAction(this, tr("&Undo"));
  actions_.undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  actions_.redo = undoStack_->createRedoAction(this, tr("&Redo"));
  actions_.redo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  actions_.turnLeft->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  actions_.turnRight->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  for (QAction* action : {actions_.undo, actions_.redo}) {
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  actions_.process = new QAction(tr("&Process"), this);
  actions_.process->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  actions_.process->setStatusTip(tr("Save the edits, make the missing copies and write the page"));
  connect(actions_.process, &QAction::triggered, this, [this] {
    // Clicking the form's own button starts a run the same way as the user does, and does nothing
    // while that button is disabled.
    if (auto* button = form_->findChild<QPushButton*>(QStringLiteral("process"))) button->click();
  });
  actions_.viewPage = new QAction(tr("&View Page"), this);
  actions_.viewPage->setStatusTip(tr("Open the page the last run wrote in the browser"));
  connect(actions_.viewPage, &QAction::triggered, this, [this] {
    if (!form_->writtenPagePath().isEmpty()) form_->openInBrowser(form_->writtenPagePath());
  });
  // Process keeps the default shortcut context, the whole window, so Ctrl+R works from a field of
  // the form too.
  addAction(actions_.process);
  addAction(actions_.viewPage);

  // The photo actions' keys act where the photos are; X and Delete type in a field of the form.
  for (QWidget* where : std::initializer_list<QWidget*>{photoGrid_, preview_}) {
    where->addActions({actions_.turnLeft, actions_.turnRight, actions_.exclude, actions_.editTexts,
                       actions_.setCover});
  }
  albumTree_->addAction(actions_.editAlbum);
  photoGrid_->addAction(actions_.editAlbum);
  // The tree has undo as well, for album edits; the form is left out, so Ctrl+Z in one of its
  // fields undoes the typing there.
  for (QWidget* where : std::initializer_list<QWidget*>{photoGrid_, preview_, albumTree_}) {
    where->addActions({actions_.undo, actions_.redo});
  }

  photoMenu_ = new QMenu(this);
  photoMenu_->addActions({actions_.turnLeft, actions_.turnRight, actions_.exclude});
  photoMenu_->addSeparator();
  photoMenu_->addActions({actions_.editTexts, actions_.setCover});
  albumMenu_ = new QMenu(this);
  albumMenu_->addAction(actions_.editAlbum);
  connect(photoGrid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { photoMenu_->exec(photoGrid_->viewport()->mapToGlobal(at)); });
  connect(albumTree_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { albumMenu_->exec(albumTree_->viewport()->mapToGlobal(at)); });
}

// Ties the form, the curation, the models and the views together. The form's fields are looked up
// by object name; where one is not found, its connection is left out without a word.
void Workbench::ConnectForm() {
  form_->beforeRun = [this] { return BeforeRun(); };
  connect(form_, &GalleryForm::galleryUsed, this, [this](const QString& folder) {
    // Opened from inside the form (its folder button, a folder typed there) or made: the albums
    // shown are those of that gallery.
    if (opening_) return;
    // When the folder is the one already shown, nothing is done, so its undo history and selection
    // stay.
    const std::string photos = PlaceOf(FileNameBytes(folder)).photos;
    if (curation_->empty() || curation_->album(0).folder != photos) {
      AfterOpen(
          QFileInfo::exists(FileNameText(SettingsPath(PlaceOf(FileNameBytes(folder)).folder))));
    }
  });
  connect(form_, &GalleryForm::runStarted, this, [this] {
    // ShowRunProgress works out the time left from this clock.
    runClock_.start();
    emit statusMessage(tr("Starting the run..."));
  });
  connect(form_, &GalleryForm::runProgress, this, &Workbench::ShowRunProgress);
  connect(form_, &GalleryForm::runFinished, this, [this] {
    const RunResult& result = form_->lastResult();
    // What counts as saved is the snapshot BeforeRun took, not the form as it is now: an edit made
    // during the run still counts as unsaved. After a failed run, or settings that could not be
    // saved, both the old snapshot and the list of turned photos stay.
    if (result.pageWritten() && !result.settingsProblem) {
      formSaved_ = runSettings_;
      turnedSinceRun_.clear();
    }
    // The run may have written copies whose stamps the records in memory do not know; they would
    // be taken for unturned.
    thumbnails_->ForgetRecords();
    // The current photo's medium copy may be new, or made anew.
    preview_->Reload();
    ShowCurrentPhoto();
    ShowReport();
    UpdateActions();
    // The flag is cleared before the save, so a save asked for once during a run is made once.
    if (std::exchange(saveAfterRun_, false)) SaveGallery();
    emit editsChanged();
  });
  connect(form_, &GalleryForm::rotationsChanged, this, [this] {
    // Any row may have another turn now, so the whole range is redrawn. An empty model has no last
    // row to name, hence the check.
    if (const int rows = photoModel_->rowCount(); rows > 0) {
      emit photoModel_->dataChanged(photoModel_->index(0), photoModel_->index(rows - 1));
    }
    ShowCurrentPhoto();
    emit editsChanged();
  });
  if (auto* recursive = form_->findChild<QCheckBox*>(QStringLiteral("recursive"))) {
    connect(recursive, &QCheckBox::toggled, this, [this] {
      // opening_ holds this back while AfterOpen switches the subfolders setting itself and does
      // its own loading; otherwise a gallery would be loaded again in the middle of opening.
      if (!opening_ && !curation_->empty()) Reload(true);
    });
  }
  if (auto* filter = form_->findChild<QLineEdit*>(QStringLiteral("fileFilter"))) {
    // Waits for the end of typing, as a reload at each letter would read the folders again and
    // again.
    connect(filter, &QLineEdit::editingFinished, this, [this] {
      if (!opening_ && !curation_->empty()) Reload(true);
    });
  }
  if (auto* sort = form_->findChild<QComboBox*>(QStringLiteral("sort"))) {
    // A new order needs no reload: the photos stay the same, and just the model sorts them anew.
    connect(sort, &QComboBox::currentIndexChanged, this,
            [this] { photoModel_->SetOrder(form_->settings().order); });
  }
  for (const char* name : {"title", "description"}) {
    if (auto* edit = form_->findChild<QWidget*>(QString::fromLatin1(name))) {
      const auto changed = [this] {
        // The title typed in the form is album 0's, so its row in the tree follows the typing.
        albumModel_->RefreshAlbum(0);
        emit editsChanged();
      };
      if (auto* line = qobject_cast<QLineEdit*>(edit))
        connect(line, &QLineEdit::textChanged, this, changed);
    }
  }
  // Sent on a push, an undo, a redo and a clear alike, so the edits made here need no signal of
  // their own.
  connect(undoStack_, &QUndoStack::indexChanged, this, [this] {
    UpdateActions();
    emit editsChanged();
  });
  connect(albumTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const auto album = albumModel_->AlbumOf(current);
            // Setting the same album again is avoided, as it would build the grid anew for
            // nothing.
            if (album != photoModel_->album()) photoModel_->SetAlbum(album);
            ShowCurrentPhoto();
            UpdateActions();
          });
  connect(curation_.get(), &Curation::loaded, this, [this] {
    // The models were reset; the selection models are the same.
    ShowCurrentPhoto();
    UpdateActions();
  });
  connect(photoGrid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    ShowCurrentPhoto();
    UpdateActions();  // the first key in the grid makes a photo current without selecting it
  });
  connect(photoGrid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateActions(); });
  connect(photoModel_, &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
  connect(photoModel_, &PhotoModel::textsReady, this, [this] { ShowCurrentPhoto(); });
  connect(curation_.get(), &Curation::photoChanged, this,
          [this](std::size_t album, const std::string& name) {
            const QModelIndex current = photoGrid_->currentIndex();
            // An undo can change a photo in an album that is not shown, so the preview is renewed
            // just when the changed photo is the one in it.
            if (album == photoModel_->album() && current.isValid() &&
                photoModel_->NameAt(current.row()) == name) {
              ShowCurrentPhoto();
            }
            UpdateActions();
          });
  // Connected twice so that both the Enter key and a single click open a line.
  connect(reportList_, &QListWidget::itemActivated, this, &Workbench::ReportActivated);
  connect(reportList_, &QListWidget::itemClicked, this, &Workbench::ReportActivated);
}

std::optional<std::size_t> Workbench::shownAlbum() const { return photoModel_->album(); }

// Makes `album` the current one in the tree and the grid; an album the tree does not have is
// ignored.
void Workbench::ShowAlbum(std::size_t album) {
  const QModelIndex at = albumModel_->IndexOf(album);
  if (!at.isValid()) return;
  albumTree_->setCurrentIndex(at);
  albumTree_->scrollTo(at);
  // Setting the current index changes the photo model through currentChanged, but that is not sent
  // when the index was current already, so the model is set here in that case.
  if (photoModel_->album() != album) photoModel_->SetAlbum(album);
}

// Loads the albums again and goes back to the one that was shown. It is remembered by its path,
// since its index may differ after the load; if it is gone, album 0 is shown.
void Workbench::Reload(bool keepEdits) {
  const std::string shown =
      photoModel_->album() ? curation_->album(*photoModel_->album()).path : std::string();
  curation_->Load(keepEdits);
  // Opened again after each load, as a tree whose model was reset shows its branches closed.
  albumTree_->expandAll();
  if (curation_->empty()) {
    if (const auto& problem = curation_->problem()) {
      emit statusMessage(FileNameText(problem->Message()));
    }
    return;
  }
  ShowAlbum(curation_->AlbumAt(shown).value_or(0));
}

// Brings the workbench to a gallery the form has just opened; `fromFile` tells whether that
// gallery has saved settings. Without them, what belonged to the former gallery's photos is
// cleared from the form.
void Workbench::AfterOpen(bool fromFile) {
  opening_ = true;
  // The commands and turns noted so far name photos of the former gallery, so an undo must not
  // reach them.
  undoStack_->clear();
  turnedSinceRun_.clear();
  bool tree = false;
  if (!fromFile) {
    // What was curated is of the photos of the gallery it was curated in.
    form_->EditSettings([](GallerySettings& settings) {
      settings.cover.clear();
      settings.excluded.clear();
      settings.photoTitles.clear();
      settings.photoCaptions.clear();
    });
    // A folder without saved settings whose folders below hold photos opens as the tree it is.
    if (!form_->settings().recursive) {
      form_->EditSettings([](GallerySettings& settings) { settings.recursive = true; });
      // A trial load with subfolders on: two albums or more keep it on, while a single one means
      // there is no tree, and the setting goes back off.
      curation_->Load();
      tree = curation_->albums().size() > 1;
      if (!tree) {
        form_->EditSettings([](GallerySettings& settings) { settings.recursive = false; });
      }
    }
  }
  // Loads once more with the settings as they ended up, dropping the former gallery's album edits.
  Reload(false);
  opening_ = false;
  // Taken after the settings were adjusted above, so a gallery just opened does not ask to be
  // saved.
  TakeSnapshot();
  if (tree) {
    emit statusMessage(
        tr("%1 has no saved settings; its folders with photos are its albums (Subfolders)")
            .arg(QDir::toNativeSeparators(FileNameText(curation_->album(0).folder))));
  }
  photoGrid_->setFocus();
  emit editsChanged();
}

SavedSettings Workbench::FormSnapshot() const { return {form_->settings(), form_->rotations()}; }

void Workbench::TakeSnapshot() { formSaved_ = FormSnapshot(); }

// Edits live in two places: album texts in the curation, all else in the form. The form is
// compared by value, so an edit that is undone no longer counts. With no gallery loaded there is
// nothing to save.
bool Workbench::HasUnsavedEdits() const {
  return !curation_->empty() && (curation_->AlbumsEdited() || !(FormSnapshot() == formSaved_));
}

// Tells whether the caller may go on and lose what is in the form. A save that fails answers
// false, so the edits stay.
bool Workbench::MayDropEdits(bool closing) {
  if (!HasUnsavedEdits()) return true;
  SaveAnswer answer = SaveAnswer::kCancel;
  // When askToSave is set, it answers in place of the message box.
  if (askToSave) {
    answer = askToSave();
  } else {
    const auto button = QMessageBox::question(
        this, window()->windowTitle(), tr("The gallery has edits that are not saved. Save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    answer = button == QMessageBox::Save      ? SaveAnswer::kSave
             : button == QMessageBox::Discard ? SaveAnswer::kDiscard
                                              : SaveAnswer::kCancel;
  }
  switch (answer) {
    case SaveAnswer::kSave:
      if (form_->running()) {
        if (!closing) return false;  // the form opens nothing while a run goes
        // The run has to be brought to its end first; while one goes, SaveGallery merely notes the
        // save for later and returns true, and the window would close on unsaved edits.
        form_->PrepareToClose();
      }
      return SaveGallery();
    case SaveAnswer::kDiscard:
      return true;
    default:
      return false;
  }
}

void Workbench::ResetToStartValues() {
  form_->ResetToStartValues();
  curation_->Clear();
  undoStack_->clear();
  turnedSinceRun_.clear();
  reportList_->clear();
  preview_->Clear();
  thumbnails_->Clear();
  // Taken last, so the start values count as saved.
  TakeSnapshot();
  emit editsChanged();
}

// False means the gallery shown stays: the user kept the edits, or the form could not open the
// folder.
bool Workbench::OpenGallery(const std::string& folder) {
  if (!MayDropEdits()) return false;
  // Keeps the galleryUsed handler quiet while the form opens the folder, since AfterOpen is called
  // below and must not run twice.
  opening_ = true;
  const bool opened = form_->OpenGallery(folder);
  opening_ = false;
  if (!opened) return false;
  AfterOpen(QFileInfo::exists(FileNameText(SettingsPath(PlaceOf(folder).folder))));
  return true;
}

// Saves the form's settings, then the albums. During a run true means that the save is put off,
// not that it is done.
bool Workbench::SaveGallery() {
  if (form_->running()) {
    // The run holds the gallery until it has saved the settings it was started with.
    saveAfterRun_ = true;
    emit statusMessage(tr("The edits are saved as soon as the run ends"));
    return true;
  }
  if (!form_->SaveGallery()) return false;
  // A failure here or above leaves the snapshot as it was, so the gallery still counts as edited
  // and the save can be tried again.
  if (Status albums = curation_->SaveAlbums(); !albums) {
    form_->warn(FileNameText(albums.error().Message()));
    return false;
  }
  TakeSnapshot();
  emit editsChanged();
  return true;
}

std::string Workbench::GalleryFolder() const { return form_->GalleryFolder(); }

void Workbench::PrepareToClose() { form_->PrepareToClose(); }

// The three states are written in the order RestoreLayout reads them; change one and the other has
// to follow.
QByteArray Workbench::SaveLayout() const {
  QByteArray layout;
  QDataStream out(&layout, QIODevice::WriteOnly);
  out << mainSplitter_->saveState() << centreSplitter_->saveState() << sideSplitter_->saveState();
  return layout;
}

void Workbench::RestoreLayout(const QByteArray& layout) {
  QDataStream in(layout);
  QByteArray main, centre, side;
  in >> main >> centre >> side;
  // Checked before a state is applied, so an empty or cut-off array leaves all three splitters as
  // they are.
  if (in.status() != QDataStream::Ok) return;
  mainSplitter_->restoreState(main);
  centreSplitter_->restoreState(centre);
  sideSplitter_->restoreState(side);
}

// The rows the photo actions work on, in the grid's order: the selection model lists them in the
// order they were selected, so they are sorted.
std::vector<int> Workbench::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : photoGrid_->selectionModel()->selectedIndexes()) {
    rows.push_back(index.row());
  }
  // Nothing selected: the current photo, as the keyboard leaves it.
  if (rows.empty() && photoGrid_->currentIndex().isValid()) {
    rows.push_back(photoGrid_->currentIndex().row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Pushing runs the command's redo at once, so the callers describe a change and never make it
// themselves. An empty list is not pushed, as it would leave an undo step that does nothing.
void Workbench::Push(const QString& text, std::vector<CurationChange> changes) {
  if (changes.empty()) return;
  undoStack_->push(new CurationCommand(*curation_, text, std::move(changes)));
}

void Workbench::TurnSelected(Turn direction) {
  const auto album = photoModel_->album();
  if (!album) return;
  const std::string& path = curation_->album(*album).path;
  std::vector<CurationChange> changes;
  for (const int row : SelectedRows()) {
    const std::string& name = photoModel_->NameAt(row);
    const Turn before = curation_->TurnOf(*album, name);
    const Turn after = TurnedFurther(before, direction);
    // A photo turned that way already is left out, so undoing the command does not touch it.
    if (after == before) continue;
    changes.push_back({path, name, PhotoField::kTurn, TurnValue(before), TurnValue(after)});
    // Not taken back by an undo; BeforeRun compares the real turn with that of the copy, so an
    // entry too many does no harm there.
    turnedSinceRun_.emplace_back(path, name);
  }
  // Tells a selection with nothing left to turn from having no selection, which gets no message.
  if (changes.empty() && !SelectedRows().empty()) {
    emit statusMessage(tr("Turned that way already: a copy turns a quarter turn at most"));
    return;
  }
  Push(direction == Turn::kLeft ? tr("Turn Left") : tr("Turn Right"), std::move(changes));
}

void Workbench::ToggleExcluded() {
  const auto album = photoModel_->album();
  if (!album) return;
  const std::vector<int> rows = SelectedRows();
  // Photos are put back only when all the selected ones are out. With one of three out already,
  // the other two are excluded, and a second call brings all three back.
  const bool allOut = !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](int row) {
    return curation_->IsExcluded(*album, photoModel_->NameAt(row));
  });
  const std::string& path = curation_->album(*album).path;
  std::vector<CurationChange> changes;
  for (const int row : rows) {
    const std::string& name = photoModel_->NameAt(row);
    // With a mixed selection this skips the photos that are out already, so an undo leaves them
    // out.
    if (curation_->IsExcluded(*album, name) != allOut) continue;
    // The value "1" means excluded and no value means on the page; the two swap places with the
    // direction.
    changes.push_back({path, name, PhotoField::kExcluded,
                       allOut ? std::optional<std::string>("1") : std::nullopt,
                       allOut ? std::nullopt : std::optional<std::string>("1")});
  }
  Push(allOut ? tr("Include") : tr("Exclude"), std::move(changes));
}

// Shows the texts the selected photos have in common, then turns what was typed into one command
// for all of them. Each photo's own text is needed twice: to show what holds now, and to tell a
// typed text that merely repeats it.
void Workbench::EditTexts() {
  const auto album = photoModel_->album();
  const std::vector<int> rows = SelectedRows();
  if (!album || rows.empty()) return;
  // What each photo says of itself, read now for the photos whose texts are not read yet.
  std::vector<imaging::PhotoText> own(rows.size());
  std::vector<std::string> unread;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (const PhotoTexts* texts = photoModel_->OwnTextsAt(rows[i])) {
      own[i] = texts->text;
    } else {
      unread.push_back(photoModel_->NameAt(rows[i]));
    }
  }
  if (!unread.empty()) {
    const std::vector<PhotoTexts> read = ReadAlbumTexts(curation_->album(*album).folder, unread, 1);
    for (std::size_t i = 0, next = 0; i < rows.size() && next < read.size(); ++i) {
      // The texts come back in the order of `unread`, and the same test picks the same rows. With
      // A, B and C selected and B known already, read[0] goes to A and read[1] to C.
      if (!photoModel_->OwnTextsAt(rows[i])) own[i] = read[next++].text;
    }
  }
  // A text each photo shows alike is shown; one that differs is left empty.
  auto shownOf = [&](PhotoField field) {
    std::optional<QString> common;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      imaging::PhotoText shown = own[i];
      // The texts given in the gallery are laid over the photo's own, so the dialog starts from
      // what is shown now.
      TakeGivenTexts(curation_->OwnOf(*album), photoModel_->NameAt(rows[i]), shown);
      const auto& text = field == PhotoField::kTitle ? shown.title : shown.caption;
      const QString value = text ? Utf8(text->text) : QString();
      if (common && *common != value) return QString();
      common = value;
    }
    return common.value_or(QString());
  };
  PhotoTextDialog dialog(shownOf(PhotoField::kTitle), shownOf(PhotoField::kCaption),
                         static_cast<int>(rows.size()), this);
  // When runTextDialog is set, it handles the dialog instead of exec(), and its result tells
  // whether to keep the texts.
  const bool kept = runTextDialog ? runTextDialog(dialog) : dialog.exec() == QDialog::Accepted;
  if (!kept) return;
  const std::string& path = curation_->album(*album).path;
  std::vector<CurationChange> changes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& name = photoModel_->NameAt(rows[i]);
    for (const PhotoField field : {PhotoField::kTitle, PhotoField::kCaption}) {
      const bool title = field == PhotoField::kTitle;
      // With several photos, an untouched field may be empty just because their texts differ;
      // taking it as typed would wipe them all.
      if (rows.size() > 1 && !(title ? dialog.titleEdited() : dialog.captionEdited())) continue;
      const std::string typed = (title ? dialog.title() : dialog.caption()).toUtf8().toStdString();
      const auto& itsOwn = title ? own[i].title : own[i].caption;
      // What the photo says of itself needs no entry; anything else, an empty text too, does.
      const std::string ownText = itsOwn ? itsOwn->text : std::string();
      // Typing the photo's own text, spaces around it aside, removes the given one. If the photo
      // says "Sea", clearing the field stores an empty text that hides it; if it says nothing,
      // clearing stores nothing.
      const std::optional<std::string> after = std::string(TrimWhitespace(typed)) == ownText
                                                   ? std::nullopt
                                                   : std::optional<std::string>(typed);
      const std::optional<std::string> before = curation_->GivenText(*album, name, field);
      // Fields that end up as they were add no change, so accepting the dialog untouched pushes no
      // command.
      if (before != after) changes.push_back({path, name, field, before, after});
    }
  }
  Push(tr("Edit Title and Caption"), std::move(changes));
}

void Workbench::SetCover() {
  const auto album = photoModel_->album();
  const QModelIndex current = photoGrid_->currentIndex();
  if (!album || !current.isValid()) return;
  const std::string& name = photoModel_->NameAt(current.row());
  const std::string before = curation_->AlbumValue(*album, AlbumField::kCover);
  if (before == name) return;
  // A change to an album leaves the photo's name empty; the cover is kept as the photo's name
  // within its album.
  Push(tr("Set as Album Cover"),
       {{curation_->album(*album).path, "", AlbumField::kCover, before, name}});
}

void Workbench::EditAlbum() {
  const auto album = photoModel_->album();
  if (!album) return;
  const CuratedAlbum& shown = curation_->album(*album);
  QStringList photos;
  for (const std::string& name : shown.photos) photos << FileNameText(name);
  AlbumDialog dialog(FileNameText(shown.name),
                     Utf8(curation_->AlbumValue(*album, AlbumField::kTitle)),
                     Utf8(curation_->AlbumValue(*album, AlbumField::kDescription)),
                     FileNameText(curation_->AlbumValue(*album, AlbumField::kCover)), photos, this);
  const bool kept = runAlbumDialog ? runAlbumDialog(dialog) : dialog.exec() == QDialog::Accepted;
  if (!kept) return;
  std::vector<CurationChange> changes;
  // Up to three changes go into one command, so a single undo takes back the whole dialog.
  for (const auto& [field, value] :
       {std::pair(AlbumField::kTitle, dialog.title().toUtf8().toStdString()),
        std::pair(AlbumField::kDescription, dialog.description().toUtf8().toStdString()),
        std::pair(AlbumField::kCover, FileNameBytes(dialog.cover()))}) {
    const std::string before = curation_->AlbumValue(*album, field);
    if (before != value) changes.push_back({shown.path, "", field, before, value});
  }
  Push(tr("Edit Album"), std::move(changes));
}

// Goes to a photo named by its path, as a line of the report does. "2020/a.jpg" is split into the
// folder "2020" and the name "a.jpg"; a name without a separator has an empty folder. False means
// that the album or the photo is not there now.
bool Workbench::SelectPhoto(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto album = curation_->AlbumAt(folder);
  if (!album) return false;
  // The album has to be shown first, since RowOf looks the photo up in the album the model holds.
  ShowAlbum(*album);
  const auto row = photoModel_->RowOf(name);
  if (!row) return false;
  const QModelIndex at = photoModel_->index(*row);
  photoGrid_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
  photoGrid_->scrollTo(at);
  photoGrid_->setFocus();
  return true;
}

void Workbench::ShowCurrentPhoto() {
  const auto album = photoModel_->album();
  const QModelIndex current = photoGrid_->currentIndex();
  // Without an album, a current photo or a valid row the preview is emptied, so it does not go on
  // showing a photo that has left the grid.
  if (!album || !current.isValid() || current.row() >= photoModel_->rowCount()) {
    preview_->Clear();
    return;
  }
  const std::string& name = photoModel_->NameAt(current.row());
  const std::string photo = curation_->PhotoPath(*album, name);
  preview_->Show({FileNameText(photo), photo, curation_->album(*album).folder, name},
                 curation_->TurnOf(*album, name), photoModel_->ShownText(current.row()),
                 curation_->IsExcluded(*album, name));
}

// Called after each change of selection, album or edit, and works all states out anew instead of
// tracking what changed.
void Workbench::UpdateActions() {
  const auto album = photoModel_->album();
  const std::vector<int> rows = album ? SelectedRows() : std::vector<int>{};
  const bool photos = !rows.empty();
  for (QAction* action :
       {actions_.turnLeft, actions_.turnRight, actions_.exclude, actions_.editTexts}) {
    action->setEnabled(photos);
  }
  // The cover needs a current photo, not a selected one, just as SetCover reads it.
  actions_.setCover->setEnabled(album && photoGrid_->currentIndex().isValid());
  actions_.editAlbum->setEnabled(album.has_value());
  actions_.viewPage->setEnabled(!form_->writtenPagePath().isEmpty());
  // all_of is true for an empty range, so `photos` is asked first; otherwise the action would read
  // Include with nothing selected. ToggleExcluded makes the same test, so the text says what the
  // action will do.
  const bool allOut = photos && std::all_of(rows.begin(), rows.end(), [&](int row) {
                        return curation_->IsExcluded(*album, photoModel_->NameAt(row));
                      });
  actions_.exclude->setText(allOut ? tr("&Include") : tr("E&xclude"));
}

// The form's hook before a run: saves the edits, then asks about copies that no longer match their
// photo's turn. It returns false just when the albums cannot be saved.
bool Workbench::BeforeRun() {
  if (Status albums = curation_->SaveAlbums(); !albums) {
    form_->warn(FileNameText(albums.error().Message()));
    return false;
  }
  // Kept for the runFinished handler, which makes it the saved state once the page is written.
  runSettings_ = FormSnapshot();
  // The edits are saved before the run, which saves the settings it made the page with once it
  // has: a run stopped half-way still leaves them saved. One that cannot be saved now is named
  // by the run.
  if (HasUnsavedEdits()) {
    // The copy that is saved names the gallery's folder as its source, while runSettings_ keeps
    // the form's own wording, so that comparing it with the form later finds no difference.
    SavedSettings top = runSettings_;
    top.settings.sourceDirectory = PlaceOf(top.settings.sourceDirectory).folder;
    // If the save fails, formSaved_ keeps its old value and the edits still count as unsaved.
    if (SaveGallerySettings(top)) formSaved_ = runSettings_;
  }
  // A photo turned since its copies were made keeps them unless the run remakes changed copies.
  if (!form_->remakeChangedCopies() && !turnedSinceRun_.empty()) {
    int stale = 0;
    // One record for each folder, so many turned photos of one album read it once.
    std::map<std::string, CopyRecord> records;
    for (const auto& [path, name] : turnedSinceRun_) {
      const auto album = curation_->AlbumAt(path);
      if (!album) continue;
      const std::string& folder = curation_->album(*album).folder;
      const std::string copy = CopyPath(folder, CopyKind::kMedium, name);
      const auto stamp = StampOf(copy);
      // No medium copy means there is nothing that could be out of date.
      if (!stamp) continue;
      auto record = records.find(folder);
      if (record == records.end())
        record = records.emplace(folder, ReadCopyRecord(folder).record).first;
      const CopyEntry* entry = record->second.Find(CopyKind::kMedium, name, *stamp);
      // A photo turned and then turned back matches its copy again and is not counted. A copy the
      // record does not know is not counted either.
      if (entry && entry->shape.turn != curation_->TurnOf(*album, name)) ++stale;
    }
    if (stale > 0 &&
        form_->ask(stale == 1 ? tr("A photo was turned after its copies were made. Remake the "
                                   "copies whose turn or settings changed in this run?")
                              : tr("%1 photos were turned after their copies were made. Remake "
                                   "the copies whose turn or settings changed in this run?")
                                    .arg(stale))) {
      // Answering no still lets the run go on, with those copies left as they are.
      form_->RemakeChangedCopiesOnce();
    }
  }
  return true;
}

// Renews the thumbnails of the photos just finished and shows how far the run is, with the last
// finished photo and an estimate of the time left.
void Workbench::ShowRunProgress(int done, int total, const QStringList& finished) {
  for (const QString& shown : finished) {
    const std::string path = FileNameBytes(shown);
    const std::size_t slash = path.find_last_of(kSeparators);
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto album = curation_->AlbumAt(folder);
    if (!album) continue;
    // The shown album's thumbnail goes through the model, which the grid is showing; for another
    // album it is enough to drop it, as it is made again when next asked for.
    if (album == photoModel_->album()) {
      photoModel_->ReloadThumbnail(name);
    } else {
      thumbnails_->Forget(FileNameText(curation_->PhotoPath(*album, name)));
    }
  }
  // The finished photos may have new copies, which the records read earlier do not know.
  if (!finished.isEmpty()) thumbnails_->ForgetRecords();
  QString text = tr("%1 of %2 photos").arg(done).arg(total);
  if (!finished.isEmpty()) text += QStringLiteral(" \u2014 ") + finished.back();
  const qint64 elapsed = runClock_.elapsed();
  // No estimate in the first second, where it would jump about, nor before a photo is done, which
  // would divide by zero.
  if (done > 0 && done < total && elapsed > 1000) {
    // Assumes the rest goes at the pace so far: 20 of 100 photos in 10 s leaves 10,000 * 80 / 20 =
    // 40,000 ms, "about 40 s left".
    text += QStringLiteral(" \u2014 ") + TimeLeft(elapsed * (total - done) / done);
  }
  emit statusMessage(text);
}

// Fills the list with the report's lines and, if a page was written, a last line that opens it.
void Workbench::ShowReport() {
  reportList_->clear();
  const RunResult& result = form_->lastResult();
  const QStringList lines = Utf8(CrLfToLf(result.report)).split(u'\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    auto* item = new QListWidgetItem(line, reportList_);
    for (const Error& failure : result.failures) {
      // A failure is tied to its line by the text alone: three spaces and the message. If the
      // report words or indents its failures otherwise, the lines still show but lead nowhere.
      if (line != QStringLiteral("   ") + Utf8(VisibleText(failure.Message()))) continue;
      item->setData(kReportPathRole, FileNameText(failure.path));
      item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
      item->setToolTip(tr("Show this photo"));
      break;
    }
  }
  if (result.pageWritten()) {
    auto* page =
        new QListWidgetItem(tr("Page: %1").arg(FileNameText(result.pagePath)), reportList_);
    page->setData(kReportPageRole, true);
    page->setToolTip(tr("Open the page in the browser"));
  }
}

void Workbench::ReportActivated(QListWidgetItem* item) {
  if (!item) return;
  if (item->data(kReportPageRole).toBool()) {
    // Goes through the action, so a click does nothing while the action is disabled.
    actions_.viewPage->trigger();
    return;
  }
  // A plain line of the report has no path, so activating it does nothing.
  const QString path = item->data(kReportPathRole).toString();
  if (!path.isEmpty()) SelectPhoto(FileNameBytes(path));
}

}  // namespace lumetry
