#include "form/gallery_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QSlider>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <utility>

#include "base/allocator.h"
#include "base/text.h"
#include "form/artwork.h"
#include "form/dialog_units.h"
#include "form/file_drop_target.h"
#include "form/hyperlink_button.h"
#include "form/link_texts.h"
#include "form/product.h"
#include "gallery/run/settle_settings.h"
#include "gallery/settings/setting_table.h"
#include "gallery/settings/settings_file.h"

namespace lumetry {

// A number box and the setting it edits. While typing, a value is kept within
// limits.typingMinimum..limits.maximum (when the box has a typing rule); on leaving, within
// limits.minimum..limits.maximum. An emptied box stands for limits.startValue.
struct GalleryForm::NumberBox {
  // Owned by the form, its parent widget; the box just points to it.
  QLineEdit* edit;
  // A pointer to member, so that ApplyTypingRule and ApplyLeavingRule can each serve every box by
  // writing settings_.*field.
  int GallerySettings::*field;
  NumberLimits limits;
  // False for the rows-per-page box, whose number is therefore read when the focus leaves it and
  // not at each keystroke.
  bool typingRule = true;
};

namespace {

// The drop targets send no signal when a drop changes their lists, so the counts beside them are
// refreshed by polling.
constexpr int kCountIntervalMs = 800;
constexpr qint64 kProgressIntervalMs = 50;  // at most about 20 progress updates a second

// The core's text, paths too, is UTF-8 on every system, as the command line hands it over; on
// Windows the local 8-bit code page would turn "Été" into bytes the core cannot read.
QString FromCore(const std::string& text) { return QString::fromStdString(text); }
std::string ToCore(const QString& text) { return text.toStdString(); }

// Hands the run's progress to the form on its own thread, merging bursts of finished photos.
class FormRunObserver : public RunObserver {
 public:
  FormRunObserver(std::function<void(int, int, const QStringList&)> show,
                  std::function<void()> waiting)
      : show_(std::move(show)), waiting_(std::move(waiting)) {
    clock_.start();
  }
  void Waiting() override { waiting_(); }
  void Progress(int done, int total, std::string_view name) override {
    // Calls arrive one at a time (the run serialises them), so plain reads of the clock are safe.
    finished_ << FromCore(std::string(name));
    if (done != total && clock_.elapsed() - lastShown_ < kProgressIntervalMs) return;
    lastShown_ = clock_.elapsed();
    show_(done, total, std::exchange(finished_, {}));
  }

 private:
  std::function<void(int, int, const QStringList&)> show_;
  std::function<void()> waiting_;
  QElapsedTimer clock_;
  qint64 lastShown_ = -kProgressIntervalMs;
  QStringList finished_;  // since the last call to show_
};

// A label in its place on the form. Fonts differ in their proportions, so a text that does not
// fit its box grows it away from the side it is aligned to, into the gap beside it, rather than
// being cut.
QLabel* MakeLabel(QWidget* parent, const QString& text, QRect at,
                  Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(text, parent);
  const int needed = label->fontMetrics().horizontalAdvance(text) + 1;
  if (needed > at.width()) {
    if (alignment & Qt::AlignRight) {
      // QRect::right() is left + width - 1, so right() + 1 is the edge to hold. A box at x 10, 50
      // wide, whose text needs 55, gets its left at 60 - 55 = 5 and still ends at 60. The left
      // stops at 0, the parent's edge, even if the text needs more.
      at.setLeft(std::max(0, at.right() + 1 - needed));
    } else {
      at.setWidth(needed);
    }
  }
  label->setGeometry(at);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

}  // namespace

// Climbs from the path to its parents until one is an existing directory: /a/b/c gives /a if b is
// missing. An empty path, or one that leads to no absolute directory, gives the home folder.
QString NearestFolder(const QString& path) {
  QString folder = QDir::cleanPath(path);
  while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
    const QString up = QFileInfo(folder).path();
    // The root is its own parent, so a path that no longer changes ends the climb; without this
    // the loop could run forever.
    if (up == folder) break;
    folder = up;
  }
  // The absolute test matters for relative text: "photos", if missing, climbs to ".", which exists
  // but is merely the program's working directory.
  return !folder.isEmpty() && QFileInfo(folder).isDir() && QFileInfo(folder).isAbsolute()
             ? folder
             : QDir::homePath();
}

// Reads an optional sign and the digits after it, and stops at the first other character: "12 5"
// gives 12. Text without digits counts as 0. The result is held within minimum..maximum, and
// `clamped` tells the caller that it differs from what was typed: with limits 1 and 10, "12"
// returns 10 and sets clamped.
int ReadClampedNumber(const QString& text, int minimum, int maximum, bool& clamped) {
  const QString trimmed = text.trimmed();
  int at = 0;
  bool negative = false;
  if (at < trimmed.size() && (trimmed[at] == u'+' || trimmed[at] == u'-')) {
    negative = trimmed[at] == u'-';
    ++at;
  }
  // Wider than int, so that one more digit cannot overflow it: value is at most INT_MAX before
  // each multiplication by ten, and the check that follows ends the loop as soon as it is more.
  long long value = 0;
  bool overflow = false;
  // isDigit() also accepts the digits of other scripts, for which subtracting u'0' would give a
  // wrong value; the test against 128 keeps ASCII digits alone.
  for (; at < trimmed.size() && trimmed[at].isDigit() && trimmed[at].unicode() < 128; ++at) {
    value = value * 10 + (trimmed[at].unicode() - u'0');
    if (value > INT_MAX) {
      overflow = true;
      break;
    }
  }
  if (negative) value = -value;
  // The digits were not all read, so the partial value means nothing. The extreme of long long
  // lies outside any int limits, which sends the result to the maximum, or to the minimum for a
  // negative number, with clamped set.
  if (overflow) value = negative ? LLONG_MIN : LLONG_MAX;
  clamped = value < minimum || value > maximum;
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return static_cast<int>(value);
}

// The order of the calls matters: ConnectHandlers uses the controls and number boxes that
// BuildControls makes, and ResetToStartValues fills those controls and starts the count timer. The
// default actions for opening pages, asking and warning are set first.
GalleryForm::GalleryForm(QWidget* parent) : QWidget(parent) {
  openInBrowser = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  // Looked up once; the Edit link opens with this editor, and OnRunFinished puts its name in the
  // link's caption.
  textEditor_ = FindTextEditor();
  openInEditor = [this](const QString& path) {
    if (!OpenInTextEditor(textEditor_, path)) {
      emit statusMessage(tr("No text editor found to open %1").arg(QDir::toNativeSeparators(path)));
    }
  };
  ask = [this](const QString& question) {
    return QMessageBox::question(this, window()->windowTitle(), question) == QMessageBox::Yes;
  };
  warn = [this](const QString& message) {
    QMessageBox::warning(this, window()->windowTitle(), message);
  };
  countTimer_.setInterval(kCountIntervalMs);
  connect(&countTimer_, &QTimer::timeout, this, &GalleryForm::ShowCounts);
  connect(&watcher_, &QFutureWatcher<RunResult>::finished, this, &GalleryForm::OnRunFinished);
  BuildControls();
  // Records where these four stand at the base size, for resizeEvent to work from. The report box
  // grows with the window; the other three move down with its bottom edge. It has to follow
  // BuildControls, which sets the geometry.
  for (QWidget* widget :
       {static_cast<QWidget*>(reportEdit_), static_cast<QWidget*>(seeAlsoGroup_),
        static_cast<QWidget*>(webSiteLink_), static_cast<QWidget*>(webStoreLink_)}) {
    anchored_.push_back({widget, widget->geometry(), widget == reportEdit_});
  }
  ConnectHandlers();
  ResetToStartValues();
}

GalleryForm::~GalleryForm() {
  // The window closes after this form is gone, and takes the focus from the folder field then:
  // its editingFinished must no longer reach the form.
  directoryEdit_->disconnect(this);
  // If a run is under way this blocks until the worker has ended, while the members that its
  // callbacks and watcher_ rely on still exist.
  PrepareToClose();
}

void GalleryForm::BuildControls() {
  const DialogUnits du(font());
  // The layout's size in dialog units, which follow the font. It is also the minimum size, and
  // resizeEvent measures the window's extra room from it.
  baseSize_ = du.size(306, 339);
  setMinimumSize(baseSize_);
  resize(baseSize_);
  // Area by area, in the form's tab sequence, which follows the order of creation.
  BuildSourceControls(du);
  BuildSizeControls(du);
  BuildRunControls(du);
  BuildLinks(du);
  BuildDropTargets(du);
  // Last, because it dereferences controls from each of the build steps above.
  NameControls();
}

void GalleryForm::BuildSourceControls(const DialogUnits& du) {
  directoryEdit_ = new QLineEdit(this);
  directoryEdit_->setGeometry(du.rect(65, 13, 159, 14));
  directoryEdit_->setMaxLength(1000);
  browseButton_ = new QPushButton(QStringLiteral("*"), this);
  browseButton_->setGeometry(du.rect(229, 13, 16, 14));
  filterEdit_ = new QLineEdit(this);
  filterEdit_->setGeometry(du.rect(65, 33, 180, 14));
  filterEdit_->setMaxLength(100);
  recursiveCheck_ = new QCheckBox(tr("Subfolders"), this);
  recursiveCheck_->setGeometry(du.rect(250, 34, 54, 12));
  recursiveCheck_->setToolTip(
      tr("Every folder below with matching photos becomes an album with a page of its own"));
  templateCombo_ = new QComboBox(this);
  templateCombo_->setGeometry(du.rect(65, 54, 180, 14));
  // Items stand in the order of kTemplates, because the combo's index is stored as
  // settings_.templateIndex and set back from it in ShowSettings.
  for (const auto& info : kTemplates) {
    templateCombo_->addItem(QString::fromLatin1(info.name.data(), qsizetype(info.name.size())));
  }
  // In the order of PhotoOrder.
  sortCombo_ = new QComboBox(this);
  sortCombo_->setGeometry(du.rect(250, 54, 49, 14));
  sortCombo_->addItems({tr("By name"), tr("By date"), tr("Newest first")});
  sortCombo_->setToolTip(tr("The photos' order on the page: by name, or by when they were taken"));
  sortCombo_->setAccessibleName(tr("Order"));
  titleEdit_ = new QLineEdit(this);
  titleEdit_->setGeometry(du.rect(65, 73, 113, 14));
  titleEdit_->setMaxLength(1000);
  descriptionEdit_ = new QPlainTextEdit(this);
  descriptionEdit_->setGeometry(du.rect(65, 93, 180, 37));
  // Tab moves on to the next control instead of typing a tab into the description.
  descriptionEdit_->setTabChangesFocus(true);
  descriptionEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  MakeLabel(this, tr("Directory:"), du.rect(7, 16, 53, 8), Qt::AlignRight);
  MakeLabel(this, tr("File Filter:"), du.rect(7, 36, 53, 8), Qt::AlignRight);
  MakeLabel(this, tr("Template:"), du.rect(7, 56, 53, 8), Qt::AlignRight);
  MakeLabel(this, tr("Title:"), du.rect(7, 76, 53, 8), Qt::AlignRight);
  MakeLabel(this, tr("Description:"), du.rect(7, 96, 53, 8), Qt::AlignRight);
}

// The number boxes, the quality slider with the quality it gives, and the rows-per-page pair.
void GalleryForm::BuildSizeControls(const DialogUnits& du) {
  // Digits and blanks: blanks so that a pasted " 12 " is kept as pasted.
  auto* digits =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), this);
  auto numberEdit = [&](const QRect& at, int maxLength) {
    auto* edit = new QLineEdit(this);
    edit->setGeometry(at);
    edit->setValidator(digits);
    // Ten digits can exceed an int, as 9999999999 does; ReadClampedNumber copes with that, so the
    // length need not rule it out.
    edit->setMaxLength(maxLength);
    // Sends the box's focus changes through eventFilter, which is where the leaving rule is
    // applied. Without it a number below limits.minimum could stay after typing.
    edit->installEventFilter(this);
    return edit;
  };
  columnsEdit_ = numberEdit(du.rect(217, 73, 28, 14), 10);
  smallWidthEdit_ = numberEdit(du.rect(65, 135, 40, 14), 10);
  mediumWidthEdit_ = numberEdit(du.rect(200, 135, 45, 14), 10);

  qualitySlider_ = new QSlider(Qt::Horizontal, this);
  qualitySlider_->setGeometry(du.rect(200, 154, 45, 26));
  qualitySlider_->setRange(kQualityStepLimits.minimum, kQualityStepLimits.maximum);
  qualitySlider_->setTickPosition(QSlider::TicksAbove);
  qualitySlider_->setTickInterval(1);
  qualitySlider_->setPageStep(1);
  qualityValue_ = MakeLabel(this, QString(), du.rect(248, 157, 16, 8));
  // The slider's valueChanged is not connected until ConnectHandlers, so the first value is shown
  // by hand.
  ShowQuality(qualitySlider_->value());

  MakeLabel(this, tr("Columns:"), du.rect(183, 76, 30, 8));
  MakeLabel(this, tr("Small width:"), du.rect(7, 138, 53, 8), Qt::AlignRight);
  MakeLabel(this, tr("Medium width:"), du.rect(146, 138, 52, 8));
  MakeLabel(this, tr("Quality:"), du.rect(146, 157, 24, 8));

  rowsPerPageCheck_ = new QCheckBox(tr("Rows per Page:"), this);
  rowsPerPageCheck_->setGeometry(du.rect(70, 174, 66, 13));
  rowsPerPageCheck_->setToolTip(
      tr("Split a page with many photos into pages of this many rows: index.html, "
         "index-2.html, ..."));
  rowsPerPageEdit_ = numberEdit(du.rect(140, 173, 32, 14), 5);

  // ConnectHandlers captures the raw pointers of the boxes that have a typing rule, so these
  // objects must stay in place for as long as their edits can signal.
  columnsBox_.reset(new NumberBox{columnsEdit_, &GallerySettings::columns, kColumnsLimits});
  smallWidthBox_.reset(
      new NumberBox{smallWidthEdit_, &GallerySettings::smallWidth, kSmallWidthLimits});
  mediumWidthBox_.reset(
      new NumberBox{mediumWidthEdit_, &GallerySettings::mediumWidth, kMediumWidthLimits});
  rowsPerPageBox_.reset(new NumberBox{rowsPerPageEdit_, &GallerySettings::rowsPerPage,
                                      kRowsPerPageLimits, /*typingRule=*/false});
}

void GalleryForm::BuildRunControls(const DialogUnits& du) {
  processButton_ = new QPushButton(tr("Process"), this);
  // This button stays clear of the links, but Cancel and the progress bar below share their area
  // with the View and Edit links. Code that shows one pair must hide the other.
  processButton_->setGeometry(du.rect(65, 193, 180, 22));
  cancelButton_ = new QPushButton(tr("Cancel"), this);
  cancelButton_->setGeometry(du.rect(65, 238, 180, 14));
  reportEdit_ = new QPlainTextEdit(this);
  reportEdit_->setGeometry(du.rect(65, 259, 180, 40));
  reportEdit_->setReadOnly(true);
  reportEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reportEdit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  progressBar_ = new QProgressBar(this);
  progressBar_->setGeometry(du.rect(65, 215, 180, 22));
  progressBar_->setTextVisible(false);
  progressBar_->setFocusPolicy(Qt::NoFocus);

  resizeCheck_ = new QCheckBox(
      tr("Resize Photos (Uncheck to re-run and try a different template -- only the HTML file "
         "is written)"),
      this);
  resizeCheck_->setGeometry(du.rect(245, 262, 54, 38));
  // Hidden, yet still in use: ShowSettings sets it, and its toggled handler carries the state into
  // settings_.resizePhotos.
  resizeCheck_->hide();
}

// The See Also links at the foot of the form, and the View and Edit links a finished run shows
// where Cancel and the progress bar were.
void GalleryForm::BuildLinks(const DialogUnits& du) {
  webSiteLink_ = new HyperlinkButton(this);
  webSiteLink_->setGeometry(du.rect(19, 311, 159, 14));
  webSiteLink_->setText(QString::fromUtf8(product::kWebSiteAddress));
  webStoreLink_ = new HyperlinkButton(this);
  webStoreLink_->setGeometry(du.rect(189, 311, 69, 14));
  webStoreLink_->setText(QString::fromUtf8(product::kWebStoreName));
  seeAlsoGroup_ = new QGroupBox(tr("See Also:"), this);
  seeAlsoGroup_->setGeometry(du.rect(7, 301, 292, 31));
  seeAlsoGroup_->lower();  // a frame behind the two links, not a parent of them
  // Without any address to show, the See Also links have nothing to offer.
  const bool hasWebSite = *product::kWebSiteAddress != '\0';
  const bool hasWebStore = *product::kWebStoreAddress != '\0';
  webSiteLink_->setVisible(hasWebSite);
  webStoreLink_->setVisible(hasWebStore);
  seeAlsoGroup_->setVisible(hasWebSite || hasWebStore);

  viewLink_ = new HyperlinkButton(this);
  viewLink_->setGeometry(du.rect(29, 220, 270, 14));
  // A placeholder; OnRunFinished sets the real caption before it reveals the link.
  viewLink_->setText(QStringLiteral("Button1"));
  editLink_ = new HyperlinkButton(this);
  editLink_->setGeometry(du.rect(29, 238, 270, 14));
  viewLabel_ = MakeLabel(this, tr("View:"), du.rect(7, 223, 18, 8));
  editLabel_ = MakeLabel(this, tr("Edit:"), du.rect(7, 241, 15, 8));
}

void GalleryForm::BuildDropTargets(const DialogUnits& du) {
  rightDropTarget_ = new FileDropTarget(this);
  rightDropTarget_->setGeometry(du.rect(278, 170, 20, 20));
  rightDropTarget_->setIcon(TurnArrowIcon(TurnDirection::kRight));
  rightDropTarget_->setToolTip(tr("Drop photos here to turn their copies a quarter turn right"));
  leftDropTarget_ = new FileDropTarget(this);
  leftDropTarget_->setGeometry(du.rect(7, 170, 20, 20));
  leftDropTarget_->setIcon(TurnArrowIcon(TurnDirection::kLeft));
  leftDropTarget_->setToolTip(tr("Drop photos here to turn their copies a quarter turn left"));

  auto countBox = [&](const QRect& at, Qt::Alignment alignment) {
    auto* edit = new QLineEdit(this);
    edit->setGeometry(at);
    edit->setReadOnly(true);
    // Disabled as well as read-only, so the count takes no focus and is left out of the tab
    // sequence.
    edit->setEnabled(false);
    edit->setAlignment(alignment);
    edit->setFrame(true);
    return edit;
  };
  rightCount_ = countBox(du.rect(259, 192, 40, 12), Qt::AlignRight);
  leftCount_ = countBox(du.rect(7, 192, 40, 12), Qt::AlignLeft);

  for (const auto& [text, rect] : {std::pair{tr("Drop"), du.rect(283, 153, 16, 8)},
                                   std::pair{tr("Files"), du.rect(284, 161, 15, 8)},
                                   std::pair{tr("Drop"), du.rect(7, 153, 16, 8)},
                                   std::pair{tr("Files"), du.rect(8, 161, 15, 8)}}) {
    MakeLabel(this, text, rect)->setEnabled(false);
  }
}

// Names for tests and accessibility tools to find the controls by.
void GalleryForm::NameControls() {
  for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
           {directoryEdit_, "directory"},
           {browseButton_, "browse"},
           {filterEdit_, "fileFilter"},
           {recursiveCheck_, "recursive"},
           {rowsPerPageCheck_, "rowsPerPageEnabled"},
           {rowsPerPageEdit_, "rowsPerPage"},
           {templateCombo_, "template"},
           {sortCombo_, "sort"},
           {titleEdit_, "title"},
           {descriptionEdit_, "description"},
           {columnsEdit_, "columns"},
           {smallWidthEdit_, "smallWidth"},
           {mediumWidthEdit_, "mediumWidth"},
           {qualitySlider_, "quality"},
           {qualityValue_, "qualityValue"},
           {processButton_, "process"},
           {cancelButton_, "cancel"},
           {reportEdit_, "report"},
           {progressBar_, "progress"},
           {viewLink_, "viewLink"},
           {editLink_, "editLink"},
           {viewLabel_, "viewLabel"},
           {editLabel_, "editLabel"},
           {leftDropTarget_, "leftDropTarget"},
           {rightDropTarget_, "rightDropTarget"},
           {leftCount_, "leftCount"},
           {rightCount_, "rightCount"},
           {seeAlsoGroup_, "seeAlso"}}) {
    widget->setObjectName(QString::fromLatin1(name));
  }
}

void GalleryForm::ConnectHandlers() {
  connect(directoryEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_.sourceDirectory = ToCore(text); });
  connect(directoryEdit_, &QLineEdit::editingFinished, this, &GalleryForm::OfferSavedSettings);
  connect(filterEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_.fileFilter = ToCore(text); });
  connect(titleEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_.title = ToCore(text); });
  connect(descriptionEdit_, &QPlainTextEdit::textChanged, this,
          [this] { settings_.description = ToCore(descriptionEdit_->toPlainText()); });
  connect(templateCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const bool wasResponsive = page::FindTemplate(settings_.templateName).responsive;
    settings_.templateIndex = index;
    settings_.templateName = ToCore(templateCombo_->itemText(index));
    ProposeWidths(wasResponsive);
  });
  for (NumberBox* box : {columnsBox_.get(), smallWidthBox_.get(), mediumWidthBox_.get()}) {
    connect(box->edit, &QLineEdit::textChanged, this, [this, box] { ApplyTypingRule(*box); });
  }
  // The quality in use is always the one shown, whether the slider moved by mouse or keyboard.
  connect(qualitySlider_, &QSlider::valueChanged, this, [this](int value) {
    settings_.qualityStep = value;
    ShowQuality(value);
  });
  connect(resizeCheck_, &QCheckBox::toggled, this,
          [this](bool on) { settings_.resizePhotos = on ? 1 : 0; });
  connect(recursiveCheck_, &QCheckBox::toggled, this,
          [this](bool on) { settings_.recursive = on; });
  connect(sortCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) settings_.order = static_cast<PhotoOrder>(index);
  });
  connect(rowsPerPageCheck_, &QCheckBox::toggled, this, [this](bool on) {
    rowsPerPageEdit_->setEnabled(on);
    settings_.rowsPerPageEnabled = on;
    if (on) rowsPerPageEdit_->setFocus();
  });
  connect(browseButton_, &QPushButton::clicked, this, &GalleryForm::OnBrowseFolder);
  connect(processButton_, &QPushButton::clicked, this, &GalleryForm::OnProcess);
  connect(cancelButton_, &QPushButton::clicked, this, &GalleryForm::OnCancelRun);
  // The page the run wrote, which the links' captions name, whatever the folder field says now.
  connect(viewLink_, &QAbstractButton::clicked, this, [this] { openInBrowser(writtenPagePath_); });
  connect(editLink_, &QAbstractButton::clicked, this, [this] { openInEditor(writtenPagePath_); });
  connect(webSiteLink_, &QAbstractButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(product::kWebSiteAddress))); });
  connect(webStoreLink_, &QAbstractButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(product::kWebStoreAddress))); });
  for (FileDropTarget* target : {leftDropTarget_, rightDropTarget_}) {
    connect(target, &FileDropTarget::listChanged, this, &GalleryForm::rotationsChanged);
  }
  connect(leftDropTarget_, &FileDropTarget::clicked, this, [this] { leftDropTarget_->Clear(); });
  connect(rightDropTarget_, &FileDropTarget::clicked, this, [this] { rightDropTarget_->Clear(); });
}

void GalleryForm::ResetToStartValues() {
  // File > New during a run: the run stops before its next photo, as with Cancel, since the
  // settings it was started with are no longer the form's.
  if (running()) stopSource_.request_stop();
  runEnabled_ = true;
  const GallerySettings start = GallerySettings::StartValues();
  ShowSettings(start);
  // The controls' handlers have written what they show into the record already; taking the
  // start values whole as well covers a control that held its value and so signalled nothing.
  settings_ = start;

  cancelButton_->hide();
  progressBar_->hide();
  HideLinks();
  leftDropTarget_->Clear();
  rightDropTarget_->Clear();
  // Clear() empties the list but leaves the kind of entry a target accepts, so that is reset
  // separately.
  leftDropTarget_->setAcceptDirectories(false);
  rightDropTarget_->setAcceptDirectories(false);
  reportText_.clear();
  reportEdit_->clear();
  directoryEdit_->setFocus();
  // Called directly because the timer's first tick comes only after its full interval, and the old
  // counts would stand until then.
  ShowCounts();
  StartCountTimer();
  leftDropTarget_->setAcceptingDrops(true);
  rightDropTarget_->setAcceptingDrops(true);
  SetRunningLook(false);
}

void GalleryForm::ShowSettings(const GallerySettings& shown) {
  directoryEdit_->setText(FromCore(shown.sourceDirectory));
  filterEdit_->setText(FromCore(shown.fileFilter));
  templateCombo_->setCurrentIndex(shown.templateIndex);
  titleEdit_->setText(FromCore(shown.title));
  descriptionEdit_->setPlainText(FromCore(shown.description));
  resizeCheck_->setChecked(shown.resizePhotos == 1);
  recursiveCheck_->setChecked(shown.recursive);
  sortCombo_->setCurrentIndex(static_cast<int>(shown.order));
  for (const NumberBox* box :
       {columnsBox_.get(), smallWidthBox_.get(), mediumWidthBox_.get(), rowsPerPageBox_.get()}) {
    box->edit->setText(QString::number(shown.*box->field));
  }
  rowsPerPageEdit_->setEnabled(shown.rowsPerPageEnabled);
  rowsPerPageCheck_->setChecked(shown.rowsPerPageEnabled);
  qualitySlider_->setValue(shown.qualityStep);
}

void GalleryForm::ProposeWidths(bool wasResponsive) {
  const bool responsive = page::FindTemplate(settings_.templateName).responsive;
  if (responsive == wasResponsive) return;
  // A width still where the template left it follows the template; one the user chose stays.
  for (const auto& [box, responsiveWidth] :
       {std::pair{smallWidthBox_.get(), kResponsiveSmallWidth},
        std::pair{mediumWidthBox_.get(), kResponsiveMediumWidth}}) {
    if (!box) continue;
    const int from = responsive ? box->limits.startValue : responsiveWidth;
    const int to = responsive ? responsiveWidth : box->limits.startValue;
    if (settings_.*box->field == from) box->edit->setText(QString::number(to));
  }
}

void GalleryForm::ShowQuality(int step) {
  // The label shows the JPEG quality that the step maps to, not the slider's own step number.
  qualityValue_->setText(QString::number(JpegQualityFor(step)));
}

void GalleryForm::ApplyTypingRule(NumberBox& box) {
  if (!box.typingRule) return;
  int& field = settings_.*box.field;
  // The setting takes the start value at once, but the box stays empty, so that the user can clear
  // it and type a new number.
  if (box.edit->text().trimmed().isEmpty()) {
    field = box.limits.startValue;
    return;
  }
  bool clamped = false;
  // Uses typingMinimum in place of minimum, so a number that is still being typed is not raised
  // too soon: with a minimum of 50 and a typingMinimum of 1, the "1" that begins "120" would be
  // left alone.
  field =
      ReadClampedNumber(box.edit->text(), box.limits.typingMinimum, box.limits.maximum, clamped);
  // setText() fires textChanged and so calls this method again. It ends there, because the clamped
  // number lies within the limits and the second pass finds nothing to change.
  if (clamped) box.edit->setText(QString::number(field));
}

// Applies the full limits once the focus leaves the box. For the rows-per-page box this is also
// the step that carries typed text into settings_.
void GalleryForm::ApplyLeavingRule(NumberBox& box) {
  int& field = settings_.*box.field;
  // Unlike while typing, an empty box is now filled in, so that it shows the value the setting has
  // taken.
  if (box.edit->text().trimmed().isEmpty()) {
    field = box.limits.startValue;
    box.edit->setText(QString::number(field));
    return;
  }
  bool clamped = false;
  field = ReadClampedNumber(box.edit->text(), box.limits.minimum, box.limits.maximum, clamped);
  // Text within the limits is left as typed: " 12 " stays in the box while the setting becomes 12.
  if (clamped) box.edit->setText(QString::number(field));
}

bool GalleryForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    for (NumberBox* box :
         {columnsBox_.get(), smallWidthBox_.get(), mediumWidthBox_.get(), rowsPerPageBox_.get()}) {
      if (watched == box->edit) ApplyLeavingRule(*box);
    }
  }
  // The event is passed on, not consumed: the edit needs its own FocusOut to hide the cursor and
  // signal the end of editing.
  return QWidget::eventFilter(watched, event);
}

void GalleryForm::StartCountTimer() { countTimer_.start(); }
void GalleryForm::StopCountTimer() { countTimer_.stop(); }

void GalleryForm::ShowCounts() {
  auto text = [](int n) {
    // An empty list leaves the box blank rather than showing "0 files".
    if (n <= 0) return QString();
    return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n);
  };
  leftCount_->setText(text(leftDropTarget_->FileCount()));
  rightCount_->setText(text(rightDropTarget_->FileCount()));
}

void GalleryForm::HideLinks() {
  viewLink_->hide();
  editLink_->hide();
  viewLink_->setEnabled(false);
  editLink_->setEnabled(false);
  viewLabel_->hide();
  editLabel_->hide();
}

void GalleryForm::RevealLinks() {
  editLink_->show();
  viewLink_->show();
  editLink_->setEnabled(true);
  viewLink_->setEnabled(true);
  viewLabel_->show();
  editLabel_->show();
}

// Sets the look alone, not the state of the run. OnCancelRun passes false while the worker may
// still be finishing photos, so code that needs to know about the run must ask running() and not
// go by the controls.
void GalleryForm::SetRunningLook(bool running) {
  processButton_->setVisible(!running);
  cancelButton_->setVisible(running);
  progressBar_->setVisible(running);
  for (QWidget* input : std::initializer_list<QWidget*>{
           templateCombo_, sortCombo_, browseButton_, directoryEdit_, filterEdit_, recursiveCheck_,
           resizeCheck_, columnsEdit_, rowsPerPageCheck_, titleEdit_, descriptionEdit_,
           smallWidthEdit_, mediumWidthEdit_, qualitySlider_}) {
    input->setEnabled(!running);
  }
  leftDropTarget_->setAcceptingDrops(!running);
  rightDropTarget_->setAcceptingDrops(!running);
}

void GalleryForm::OnProcess() {
  if (running()) {
    // A cancelled run is still finishing the photos it had in hand.
    emit statusMessage(tr("Waiting for the cancelled run to finish its last photos..."));
    return;
  }
  if (!MayReplaceThePage()) return;
  if (beforeRun && !beforeRun()) return;
  runUnfinished_ = true;
  StopCountTimer();
  SetRunningLook(true);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  HideLinks();
  runEnabled_ = true;
  emit statusMessage(QString());

  RunRequest request;
  request.settings = settings_;
  request.rotations.left = leftDropTarget_->rotationList();
  request.rotations.right = rightDropTarget_->rotationList();
  request.update.remakeChanged = remakeChangedCopies_ || std::exchange(remakeOnce_, false);
  request.saveSettings = true;
  request.pageLanguage = LanguageOfLocale(QLocale::system().name().toStdString());

  stopSource_ = std::stop_source();
  abortSource_ = std::stop_source();
  QPointer<GalleryForm> self(this);
  auto observer = std::make_shared<FormRunObserver>(
      [self](int done, int total, const QStringList& finished) {
        QMetaObject::invokeMethod(
            self,
            [self, done, total, finished] {
              if (self) self->ShowProgress(done, total, finished);
            },
            Qt::QueuedConnection);
      },
      [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
              if (self)
                emit self->statusMessage(tr("Waiting for another run on this gallery\u2026"));
            },
            Qt::QueuedConnection);
      });
  const RunStops stops{stopSource_.get_token(), abortSource_.get_token()};
  watcher_.setFuture(QtConcurrent::run(
      [request, observer, stops] { return ProcessGallery(request, *observer, stops); }));
  emit runStarted();
}

void GalleryForm::ShowProgress(int done, int total, const QStringList& finished) {
  progressBar_->setValue(ProgressPosition(done, total));
  emit runProgress(done, total, finished);
}

void GalleryForm::OnCancelRun() {
  StopCountTimer();
  runEnabled_ = false;
  // Just a request: this method returns without waiting, and the run's end still arrives in
  // OnRunFinished. The controls become usable at once, and OnProcess turns away a new run until
  // the old one is over.
  stopSource_.request_stop();
  SetRunningLook(false);
  HideLinks();
  StartCountTimer();
}

void GalleryForm::OnRunFinished() {
  runUnfinished_ = false;
  // The form then waits on its user: what the run's photos freed goes back to the system.
  ReleaseFreedBlocks();
  RunResult result;
  try {
    result = watcher_.result();
  } catch (const std::exception& error) {
    // Nothing should escape the run; if something does, the form must not stay stuck.
    SetRunningLook(false);
    runEnabled_ = true;
    StartCountTimer();
    QMessageBox::critical(
        this, window()->windowTitle(),
        tr("The run stopped unexpectedly: %1").arg(QString::fromUtf8(error.what())));
    emit runFinished();
    return;
  }

  lastResult_ = result;
  reportText_ = result.report;
  reportEdit_->setPlainText(FromCore(CrLfToLf(reportText_)));
  viewLink_->setText(FromCore(ViewLinkText(result.pagePath)));
  editLink_->setText(FromCore(EditLinkText(ToCore(textEditor_.name), result.pagePath)));
  if (result.pageWritten()) {
    writtenPagePath_ = FromCore(result.pagePath);
    RevealLinks();
    if (!result.settingsProblem) {
      emit galleryUsed(FromCore(PlaceOf(settings_.sourceDirectory).folder));
    }
  }

  SetRunningLook(false);
  runEnabled_ = true;
  StartCountTimer();

  switch (result.end) {
    case RunEnd::kBlankDirectory:
      QMessageBox::warning(this, window()->windowTitle(), FromCore(result.error->Message()));
      directoryEdit_->setFocus();
      break;
    case RunEnd::kBlankFilter:
      QMessageBox::warning(this, window()->windowTitle(), FromCore(result.error->Message()));
      filterEdit_->setFocus();
      break;
    case RunEnd::kNothingMatched:
      // Told like a folder that is missing: either way there is nothing to make a gallery of.
      warn(tr("No file in %1 matches %2")
               .arg(QDir::toNativeSeparators(FromCore(settings_.sourceDirectory)),
                    FromCore(settings_.fileFilter)));
      directoryEdit_->setFocus();
      break;
    case RunEnd::kScanFailed:
      warn(FromCore(result.error->Message()));
      directoryEdit_->setFocus();
      break;
    case RunEnd::kBusy:  // the form always waits for the other run
      emit statusMessage(FromCore(result.error->Message()));
      break;
    case RunEnd::kCancelled:
      emit statusMessage(tr("Cancelled: no new page was written"));
      break;
    case RunEnd::kPageFailed:
      emit statusMessage(FromCore(result.error->Message()));
      break;
    case RunEnd::kPlanned:  // the form never asks for a plan alone
      break;
    case RunEnd::kPageWritten:
      if (result.settingsProblem) {
        emit statusMessage(FromCore(result.settingsProblem->Message()));
        break;
      }
      {
        // Photos, not problems: a photo may have several, and a damaged photo still has its
        // copies. Without a translation loaded, Qt's %n leaves a "(s)" as it is: the two English
        // forms are written out.
        const int uncopied = static_cast<int>(result.uncopied.size());
        emit statusMessage(uncopied == 0 ? tr("Gallery written: %1").arg(FromCore(result.pagePath))
                           : uncopied == 1
                               ? tr("Gallery written; 1 photo got no copy")
                               : tr("Gallery written; %n photos got no copy", nullptr, uncopied));
        break;
      }
  }
  emit runFinished();
}

void GalleryForm::PrepareToClose() {
  if (!running()) return;
  // The user is leaving: finishing the photos in hand could hold the window open for seconds
  // with large photos, so they are dropped (no copy for them) instead of waited for.
  stopSource_.request_stop();
  abortSource_.request_stop();
  // Blocks the form's thread. This cannot deadlock with the progress reports because they are
  // queued: the worker posts them and goes on. A blocking queued call in the observer would hang
  // here.
  watcher_.waitForFinished();
  // The run is over; what it reported no longer matters to a form that is going away.
  runUnfinished_ = false;
}

void GalleryForm::OnBrowseFolder() {
  // The picker starts at the folder typed, or the nearest folder above it that exists.
  const QString folder = QFileDialog::getExistingDirectory(
      this, tr("Pick a Directory"), NearestFolder(directoryEdit_->text().trimmed()));
  if (folder.isEmpty()) return;
  if (QFileInfo::exists(FromCore(SettingsPath(ToCore(folder)))) &&
      ask(tr("%1 has saved gallery settings. Load them into the form?")
              .arg(QDir::toNativeSeparators(folder)))) {
    OpenGallery(ToCore(folder));
    return;
  }
  directoryEdit_->setText(QDir::toNativeSeparators(folder));
}

RotationLists GalleryForm::rotations() const {
  return {leftDropTarget_->rotationList(), rightDropTarget_->rotationList()};
}

void GalleryForm::SetRotations(const RotationLists& rotations) {
  for (auto [target, paths] : {std::pair(leftDropTarget_, &rotations.left),
                               std::pair(rightDropTarget_, &rotations.right)}) {
    QStringList shown;
    for (const std::string& path : *paths) shown << FromCore(path);
    target->SetPaths(shown);
  }
  ShowCounts();
}

void GalleryForm::EditSettings(const std::function<void(GallerySettings&)>& edit) {
  GallerySettings edited = settings_;
  edit(edited);
  ShowSettings(edited);
  settings_ = edited;
}

bool GalleryForm::OpenGallery(const std::string& folder) {
  if (running()) return false;
  // The gallery's settings file; for a gallery without one, the form's own settings with the
  // widths its copies were made with, as the command line takes them.
  SavedSettings shown{settings_,
                      {leftDropTarget_->rotationList(), rightDropTarget_->rotationList()}};
  shown.settings.sourceDirectory = folder;
  auto settled = SettleSettings(folder, shown, {});
  if (!settled) {
    warn(FromCore(settled.error().Message()));
    return false;
  }
  if (!QFileInfo(FromCore(folder)).isDir()) {
    warn(tr("%1 is not a folder").arg(QDir::toNativeSeparators(FromCore(folder))));
    return false;
  }
  const SavedSettings& saved = settled->saved;
  ShowSettings(saved.settings);
  settings_ = saved.settings;  // fields without a control (keeping the profile) too
  if (settled->fromFile) {
    QStringList left, right;
    for (const std::string& path : saved.rotations.left) left << FromCore(path);
    for (const std::string& path : saved.rotations.right) right << FromCore(path);
    leftDropTarget_->SetPaths(left);
    rightDropTarget_->SetPaths(right);
    ShowCounts();
    emit statusMessage(tr("Settings loaded from %1")
                           .arg(QDir::toNativeSeparators(FromCore(SettingsPath(folder)))));
  } else if (!settled->widthsFromCopies.empty()) {
    emit statusMessage(
        tr("%1 has no saved settings; the form keeps its own, with the widths of "
           "its copies (%2)")
            .arg(QDir::toNativeSeparators(FromCore(folder)), FromCore(settled->widthsFromCopies)));
  } else {
    emit statusMessage(tr("%1 has no saved settings; the form keeps its own")
                           .arg(QDir::toNativeSeparators(FromCore(folder))));
  }
  emit galleryUsed(FromCore(folder));
  return true;
}

bool GalleryForm::SaveGallery() {
  if (TrimWhitespace(settings_.sourceDirectory).empty()) {
    warn(FromCore(std::string(kBlankDirectoryMessage)));
    directoryEdit_->setFocus();
    return false;
  }
  SavedSettings saved{settings_,
                      {leftDropTarget_->rotationList(), rightDropTarget_->rotationList()}};
  saved.settings.sourceDirectory = PlaceOf(settings_.sourceDirectory).folder;
  if (!QFileInfo(FromCore(saved.settings.sourceDirectory)).isDir()) {
    warn(tr("%1 is not a folder")
             .arg(QDir::toNativeSeparators(FromCore(settings_.sourceDirectory))));
    return false;
  }
  if (Status written = SaveGallerySettings(saved); !written) {
    warn(FromCore(written.error().Message()));
    return false;
  }
  emit statusMessage(
      tr("Settings saved in %1")
          .arg(QDir::toNativeSeparators(FromCore(SettingsPath(saved.settings.sourceDirectory)))));
  emit galleryUsed(FromCore(saved.settings.sourceDirectory));
  return true;
}

bool GalleryForm::MayReplaceThePage() {
  const GalleryPlace place = PlaceOf(settings_.sourceDirectory);
  if (!QFileInfo::exists(FromCore(place.page))) return true;
  auto read = ReadSettingsFile(place.folder);
  if (!read || !*read) return true;  // the run itself says what is wrong with the file
  // A page that a changed setting makes another page (PageWeight::kReplaces: the template, the
  // title) is replaced only when the user says so. The question names every other setting it
  // weighs that differs too: the run saves the form's, and a later update remakes the copies to
  // them.
  const std::vector<SettingChange> changes = PageChanges((*read)->settings, settings_);
  if (std::none_of(changes.begin(), changes.end(), [](const SettingChange& change) {
        return change.setting->page == PageWeight::kReplaces;
      })) {
    return true;
  }
  QStringList named;
  for (const SettingChange& change : changes) {
    const QString what = tr(change.setting->pageName);
    const QString before = FromCore(change.before), after = FromCore(change.after);
    named << (IsText(*change.setting) ? tr("%1 \"%2\" becomes \"%3\"").arg(what, before, after)
                                      : tr("%1 %2 becomes %3").arg(what, before, after));
  }
  return ask(tr("This gallery's page was made with other settings: %1. Replace the page, and "
                "save these settings for the gallery?")
                 .arg(named.join(QStringLiteral("; "))));
}

// A folder typed into the folder field that has saved settings the form does not show: offered
// once, as the folder button does.
void GalleryForm::OfferSavedSettings() {
  const QString typed = directoryEdit_->text().trimmed();
  if (typed.isEmpty() || typed == offeredFolder_ || running()) return;
  offeredFolder_ = typed;
  const std::string folder = PlaceOf(ToCore(typed)).folder;
  auto read = ReadSettingsFile(folder);
  if (!read || !*read) return;
  SavedSettings shown{settings_,
                      {leftDropTarget_->rotationList(), rightDropTarget_->rotationList()}};
  shown.settings.sourceDirectory = folder;
  if (**read == shown) return;
  if (ask(tr("%1 has saved gallery settings. Load them into the form?")
              .arg(QDir::toNativeSeparators(typed)))) {
    OpenGallery(folder);
  }
}

void GalleryForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The size is empty until BuildControls sets it; before that there is nothing to measure from.
  if (baseSize_.isEmpty()) return;
  const int dx = std::max(0, width() - baseSize_.width());
  const int dy = std::max(0, height() - baseSize_.height());
  for (const Anchored& anchored : anchored_) {
    // Worked out from the recorded base and not from the present geometry, so repeated resizing
    // adds up no error and shrinking undoes growth exactly. In a window 40 pixels wider and 30
    // taller than the base, the report box gains 40 by 30, and the other three move down 30 with
    // their size and left edge unchanged.
    anchored.widget->setGeometry(anchored.grows ? anchored.base.adjusted(0, 0, dx, dy)
                                                : anchored.base.translated(0, dy));
  }
}

}  // namespace lumetry
