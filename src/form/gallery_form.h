// The gallery form: every setting of a gallery job, the two rotation drop targets, Process and
// Cancel, the report and the links to the page. Runs go to a worker thread through the core's
// run interface; the form only shows what the run reports.
#pragma once

#include <QFutureWatcher>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "form/hosted_form.h"
#include "form/text_editor.h"
#include "gallery/run/run.h"
#include "gallery/settings/gallery_settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace lumetry {

class DialogUnits;
class FileDropTarget;
class HyperlinkButton;

class GalleryForm : public QWidget, public HostedForm {
  Q_OBJECT

 public:
  explicit GalleryForm(QWidget* parent = nullptr);
  ~GalleryForm() override;

  // The settings as the form holds them; every edit lands here at once.
  const GallerySettings& settings() const { return settings_; }
  const std::string& reportText() const { return reportText_; }
  bool runEnabled() const { return runEnabled_; }
  // From Process until the run's end has been handled: a run whose thread is done but whose
  // result the form has not taken yet still counts, so that no second run can start over it.
  bool running() const { return runUnfinished_; }

  // Whether Process also remakes the copies this gallery made whose photo, size, quality or
  // turn has changed, instead of keeping every copy already there. A choice of the program, not
  // of the document: File > New leaves it as it is. A run takes it when Process is pressed.
  bool remakeChangedCopies() const { return remakeChangedCopies_; }
  void SetRemakeChangedCopies(bool on) { remakeChangedCopies_ = on; }
  // The next run remakes the changed copies whatever remakeChangedCopies() says.
  void RemakeChangedCopiesOnce() { remakeOnce_ = true; }

  // Puts every control and setting to its start value, as after start-up.
  void ResetToStartValues() override;
  bool OpenGallery(const std::string& folder) override;
  bool SaveGallery() override;
  std::string GalleryFolder() const override { return settings_.sourceDirectory; }
  // The page the last run wrote, which View and Edit open; empty before one has.
  const QString& writtenPagePath() const { return writtenPagePath_; }
  // Stops a run under way, the photos in hand included, and waits until it has ended.
  void PrepareToClose() override;

  // The turn lists the drop targets hold, full paths, and new ones in their place.
  RotationLists rotations() const;
  void SetRotations(const RotationLists& rotations);
  // Makes `edit`'s change to the settings as typing it into the controls would: the controls
  // show it, and fields without a control (the cover, the photos left out, their texts) take it.
  void EditSettings(const std::function<void(GallerySettings&)>& edit);
  // What the last run came to; empty before one has ended.
  const RunResult& lastResult() const { return lastResult_; }
  // Asked once Process has the user's go-ahead, just before the run starts: false keeps it from
  // starting (the asker has told the user why).
  std::function<bool()> beforeRun;

  // Where the links lead; tests replace these to see what would be opened.
  std::function<void(const QString& path)> openInBrowser;
  std::function<void(const QString& path)> openInEditor;
  // Asks the user a yes-or-no question (a message box); tests answer it themselves.
  std::function<bool(const QString& question)> ask;
  // Tells the user why something could not be done (a message box); tests read it instead.
  std::function<void(const QString& message)> warn;

 signals:
  // A line for the window's status bar.
  void statusMessage(const QString& text);
  // The run has ended and the form is back to Idle.
  void runFinished();
  // The gallery in `folder` was opened, saved or made: one for the recent list.
  void galleryUsed(const QString& folder);
  // A run has started with the form's settings.
  void runStarted();
  // A run has `done` of its `total` photos; `finished` names those done since the last report,
  // relative to the gallery folder, the last one last. At most about 20 reports a second.
  void runProgress(int done, int total, const QStringList& finished);
  // The drop targets' turn lists are others.
  void rotationsChanged();

 private:
  struct NumberBox;

  void BuildControls();
  void BuildSourceControls(const DialogUnits& du);
  void BuildSizeControls(const DialogUnits& du);
  void BuildRunControls(const DialogUnits& du);
  void BuildLinks(const DialogUnits& du);
  void BuildDropTargets(const DialogUnits& du);
  void NameControls();
  void ConnectHandlers();
  // Puts `shown` into the controls; their handlers copy it into settings_ as they change.
  void ShowSettings(const GallerySettings& shown);
  void ShowQuality(int step);
  // After a change of template: the thumbnail and medium widths that are still the start values
  // of the template left become those of the template chosen, the Responsive page's own
  // (kResponsiveSmallWidth, kResponsiveMediumWidth) or the others'.
  void ProposeWidths(bool wasResponsive);
  void ApplyTypingRule(NumberBox& box);
  void ApplyLeavingRule(NumberBox& box);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Before a run: true to go on, having asked the user where the page the gallery has was
  // made with another template or title than the form's.
  bool MayReplaceThePage();
  void OfferSavedSettings();

  void StartCountTimer();
  void StopCountTimer();
  void ShowCounts();

  void OnProcess();
  void OnCancelRun();
  void OnRunFinished();
  void SetRunningLook(bool running);
  void HideLinks();
  void RevealLinks();
  void ShowProgress(int done, int total, const QStringList& finished);

  void OnBrowseFolder();

  GallerySettings settings_;
  std::string reportText_;
  RunResult lastResult_;
  QString writtenPagePath_;
  QString offeredFolder_;  // the typed folder last offered its saved settings
  // The form's own size, and where the controls that follow the window's size stand in it:
  // the report takes the room a larger window gives, and what is below it moves down.
  QSize baseSize_;
  struct Anchored {
    QWidget* widget;
    QRect base;
    bool grows;  // takes the new room; otherwise moves down with the bottom edge
  };
  std::vector<Anchored> anchored_;
  bool runEnabled_ = true;
  bool remakeChangedCopies_ = false;
  bool remakeOnce_ = false;

  QLineEdit* directoryEdit_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;
  QComboBox* templateCombo_ = nullptr;
  QLineEdit* titleEdit_ = nullptr;
  QPlainTextEdit* descriptionEdit_ = nullptr;
  QLineEdit* columnsEdit_ = nullptr;
  QLineEdit* smallWidthEdit_ = nullptr;
  QLineEdit* mediumWidthEdit_ = nullptr;
  QSlider* qualitySlider_ = nullptr;
  QLabel* qualityValue_ = nullptr;  // the JPEG quality the slider's step gives
  QPushButton* processButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPlainTextEdit* reportEdit_ = nullptr;
  HyperlinkButton* webSiteLink_ = nullptr;
  HyperlinkButton* webStoreLink_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QCheckBox* resizeCheck_ = nullptr;
  QCheckBox* recursiveCheck_ = nullptr;  // every folder below with photos is an album
  QComboBox* sortCombo_ = nullptr;       // the photos' order: by name or by the time taken
  QGroupBox* seeAlsoGroup_ = nullptr;
  HyperlinkButton* viewLink_ = nullptr;
  HyperlinkButton* editLink_ = nullptr;
  QLabel* viewLabel_ = nullptr;
  QLabel* editLabel_ = nullptr;
  FileDropTarget* rightDropTarget_ = nullptr;
  FileDropTarget* leftDropTarget_ = nullptr;
  QLineEdit* rightCount_ = nullptr;
  QLineEdit* leftCount_ = nullptr;
  QCheckBox* rowsPerPageCheck_ = nullptr;
  QLineEdit* rowsPerPageEdit_ = nullptr;

  std::unique_ptr<NumberBox> columnsBox_, smallWidthBox_, mediumWidthBox_, rowsPerPageBox_;

  QTimer countTimer_;
  TextEditor textEditor_;
  std::stop_source stopSource_;   // cancel: start no further photo
  std::stop_source abortSource_;  // abort: also drop the photos in hand
  QFutureWatcher<RunResult> watcher_;
  bool runUnfinished_ = false;
};

// `path` if it is a folder, else the nearest folder above it that exists, else the home folder:
// where a folder picker starts.
QString NearestFolder(const QString& path);

// Reads the number at the start of `text` (an optional sign and digits; 0 without digits) and
// clamps it to [minimum, maximum]. A digit string too long for an int counts as beyond the bound
// on its side. Sets `clamped` when the value had to be moved into range.
int ReadClampedNumber(const QString& text, int minimum, int maximum, bool& clamped);

}  // namespace lumetry
