#include "ui/UnitSystemCal.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "calib/cal_file.h"
#include "calib/number_text.h"
#include "ui/DetectUnit.h"
#include "ui/decimal_separator.h"
#include "ui/framework.h"
#include "ui/page_control.h"
#include "ui/save_dialog.h"
#include "ui/table_view.h"
#include "ui/wizard_texts.h"

namespace ui {

namespace {

constexpr int kClientWidth = 553;
constexpr int kClientHeight = 246;
constexpr int kMinClientWidth = 552;
constexpr int kMinClientHeight = 246;
constexpr QSize kWindowDesign(kClientWidth, kClientHeight);
constexpr QSize kSheetDesign(533, 183);
constexpr int kReadingInterval = 100;  // ms

const char* const kNextCaption = "&Next";
const char* const kFinishCaption = "Fi&nish";

QFont WindowFont() {
  return QFont("MS Sans Serif", 8);
}

QFont BoldFont() {
  QFont f = WindowFont();
  f.setBold(true);
  return f;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLabel* MakeWrappedLabel(QWidget* parent, const char* name, QRect place, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(place);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (bold) label->setFont(BoldFont());
  return label;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect place,
                         Qt::ScrollBarPolicy verticalBar) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setGeometry(place);
  memo->setVerticalScrollBarPolicy(verticalBar);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  AnchorTo(memo, kAnchorAll, kSheetDesign);
  return memo;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place, const char* text,
                    bool readOnly) {
  auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
  edit->setObjectName(name);
  edit->setGeometry(place);
  edit->setReadOnly(readOnly);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect place, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setGeometry(place);
  button->setAutoDefault(false);
  return button;
}

QWidget* MakeSheet(QTabWidget* pages, const char* name, const char* caption) {
  auto* sheet = new QWidget;
  sheet->setObjectName(name);
  sheet->resize(kSheetDesign);
  pages->addTab(sheet, QString::fromUtf8(caption));
  return sheet;
}

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TMainForm::TMainForm() {
  BuildWindow();
  BuildPages();
  SetTabOrder();
  ConnectHandlers();
  ApplyUserDecimalSeparator();
  FormCreate();
}

TMainForm::~TMainForm() = default;

// ---- Layout -------------------------------------------------------------------------------

void TMainForm::BuildWindow() {
  setObjectName("MainForm");
  setWindowTitle("TR-340 and TR-360 System Calibration Utility");
  setFont(WindowFont());
  resize(kClientWidth, kClientHeight);
  setMinimumSize(kMinClientWidth, kMinClientHeight);

  PrevButton = MakeButton(this, "PrevButton", {251, 214, 75, 25}, "&Previous");
  NextButton = MakeButton(this, "NextButton", {331, 214, 98, 25}, kNextCaption);
  CancelBtn = MakeButton(this, "CancelBtn", {432, 214, 113, 25}, "Cancel and E&xit");
  for (QPushButton* b : {PrevButton, NextButton, CancelBtn})
    AnchorTo(b, kAnchorRightBottom, kWindowDesign);

  MainPages = new PageControl(this);
  MainPages->setObjectName("MainPages");
  MainPages->setGeometry(6, 8, 541, 199);
  AnchorTo(MainPages, kAnchorAll, kWindowDesign);

  AcqTime = new QTimer(this);
  AcqTime->setObjectName("AcqTime");
  AcqTime->setInterval(kReadingInterval);
}

void TMainForm::BuildPages() {
  BuildOverviewSheet();
  BuildRangeSheet();
  OffsetSheet = MakeSheet(MainPages, "OffsetSheet", "Offset");
  BuildMeasureSheet(OffsetSheet, OffsetInstructionsLabel, 41, Label2, OffsetExpectedEdit, Label10,
                    Label1, OffsetObservedEdit, "0.1", Label9, OffsetInstructionsMemo);
  OffsetInstructionsLabel->setObjectName("OffsetInstructionsLabel");
  OffsetExpectedEdit->setObjectName("OffsetExpectedEdit");
  OffsetObservedEdit->setObjectName("OffsetObservedEdit");
  OffsetInstructionsMemo->setObjectName("OffsetInstructionsMemo");
  GainSheet = MakeSheet(MainPages, "GainSheet", "Gain");
  BuildMeasureSheet(GainSheet, GainInstructionsLabel, 39, Label8, GainExpectedEdit, Label11, Label7,
                    GainObservedEdit, "4.9", Label12, GainInstructionsMemo);
  GainInstructionsLabel->setObjectName("GainInstructionsLabel");
  GainExpectedEdit->setObjectName("GainExpectedEdit");
  GainObservedEdit->setObjectName("GainObservedEdit");
  GainInstructionsMemo->setObjectName("GainInstructionsMemo");
  BuildConfirmSheet();
  BuildSaveSheet();
}

void TMainForm::BuildOverviewSheet() {
  OverviewSheet = MakeSheet(MainPages, "OverviewSheet", "System Calibration: Overview");
  OverviewInstructionsMemo =
      MakeMemo(OverviewSheet, "OverviewInstructionsMemo", {8, 8, 517, 167}, Qt::ScrollBarAlwaysOn);
  OverviewInstructionsMemo->setFont(BoldFont());
}

void TMainForm::BuildRangeSheet() {
  RangeSheet = MakeSheet(MainPages, "RangeSheet", "Select Range");
  RangeList = new QListWidget(RangeSheet);
  RangeList->setObjectName("RangeList");
  RangeList->setGeometry(8, 8, 121, 153);
  for (const calib::RangeEntry& range : calib::kRanges)
    RangeList->addItem(
        QString::fromUtf8(range.caption.data(), static_cast<qsizetype>(range.caption.size())));
  RangeList->setCurrentRow(-1);

  SERadio = new QRadioButton("Single-Ended", RangeSheet);
  SERadio->setObjectName("SERadio");
  SERadio->setGeometry(136, 8, 129, 17);
  SERadio->setChecked(true);
  DifRadio = new QRadioButton("Differential", RangeSheet);
  DifRadio->setObjectName("DifRadio");
  DifRadio->setGeometry(136, 24, 129, 17);

  RangeInstructionsMemo =
      MakeMemo(RangeSheet, "RangeInstructionsMemo", {280, 16, 249, 149}, Qt::ScrollBarAlwaysOn);
}

void TMainForm::BuildMeasureSheet(QWidget* sheet, QLabel*& instructions, int instructionsHeight,
                                  QLabel*& typeLabel, QLineEdit*& expected, QLabel*& expectedUnit,
                                  QLabel*& readingLabel, QLineEdit*& observed,
                                  const char* observedText, QLabel*& observedUnit,
                                  QPlainTextEdit*& memo) {
  instructions = MakeWrappedLabel(sheet, "", {16, 16, 257, instructionsHeight}, true);
  typeLabel = MakeLabel(sheet, "", 16, 64, texts::kTypeExpected);
  expected = MakeEdit(sheet, "", {32, 80, 121, 21}, "0.0", false);
  expectedUnit = MakeLabel(sheet, "", 160, 90, "Volts");
  readingLabel = MakeLabel(sheet, "", 16, 128, texts::kCurrentReading);
  observed = MakeEdit(sheet, "", {32, 144, 121, 21}, observedText, true);
  observedUnit = MakeLabel(sheet, "", 160, 152, "Volts");
  memo = MakeMemo(sheet, "", {280, 16, 249, 149}, Qt::ScrollBarAlwaysOn);
}

void TMainForm::BuildConfirmSheet() {
  ConfirmSheet = MakeSheet(MainPages, "ConfirmSheet", "Confirm Calibration");
  Label5 = MakeWrappedLabel(ConfirmSheet, "Label5", {24, 8, 297, 57}, true);
  Label5->setText(texts::kConfirmInstructions);
  Label6 = MakeLabel(ConfirmSheet, "Label6", 16, 128, texts::kCurrentReading);
  ConfirmObservedEdit =
      MakeEdit(ConfirmSheet, "ConfirmObservedEdit", {32, 144, 121, 21}, "4.9", true);
  Label13 = MakeLabel(ConfirmSheet, "Label13", 160, 152, "Volts");

  ScrollBox1 = new QScrollArea(ConfirmSheet);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setGeometry(328, 8, 201, 161);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBox1->setWidgetResizable(true);
  CalPaint = new CalPaintBox([this] { return cal.coefficients; }, ScrollBox1);
  ScrollBox1->setWidget(CalPaint);
  AnchorTo(ScrollBox1, kAnchorAll, kSheetDesign);
}

void TMainForm::BuildSaveSheet() {
  SaveSheet = MakeSheet(MainPages, "SaveSheet", "Save Calibration File");
  CalFileEdit = MakeEdit(SaveSheet, "CalFileEdit", {32, 120, 201, 21}, "DefaultsToDateTime", false);
  BrowseButton = MakeButton(SaveSheet, "BrowseButton", {160, 144, 75, 25}, "&Browse");
  SaveInstructionsMemo =
      MakeMemo(SaveSheet, "SaveInstructionsMemo", {280, 24, 249, 137}, Qt::ScrollBarAlwaysOff);
}

void TMainForm::SetTabOrder() {
  setTabOrder(NextButton, CancelBtn);
  setTabOrder(CancelBtn, PrevButton);
  setTabOrder(PrevButton, MainPages);
  setTabOrder(RangeList, RangeInstructionsMemo);
  setTabOrder(RangeInstructionsMemo, SERadio);
  setTabOrder(SERadio, DifRadio);
  setTabOrder(OffsetExpectedEdit, OffsetObservedEdit);
  setTabOrder(OffsetObservedEdit, OffsetInstructionsMemo);
  setTabOrder(GainExpectedEdit, GainObservedEdit);
  setTabOrder(GainObservedEdit, GainInstructionsMemo);
  setTabOrder(ConfirmObservedEdit, ScrollBox1);
  setTabOrder(CalFileEdit, BrowseButton);
  setTabOrder(BrowseButton, SaveInstructionsMemo);
}

void TMainForm::ConnectHandlers() {
  auto guarded = [this](void (TMainForm::*handler)()) {
    return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
  };
  connect(NextButton, &QPushButton::clicked, this, guarded(&TMainForm::NextButtonClick));
  connect(PrevButton, &QPushButton::clicked, this, guarded(&TMainForm::PrevButtonClick));
  connect(CancelBtn, &QPushButton::clicked, this, guarded(&TMainForm::CancelBtnClick));
  connect(BrowseButton, &QPushButton::clicked, this, guarded(&TMainForm::BrowseButtonClick));
  connect(AcqTime, &QTimer::timeout, this, guarded(&TMainForm::AcqTimeTimer));
  connect(RangeList, &QListWidget::currentRowChanged, this, [this] {
    if (!selectingRange_) Guarded([this] { RangeListClick(); });
  });
  for (QRadioButton* radio : {SERadio, DifRadio}) {
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) Guarded([this] { SEDifRadioClick(); });
    });
  }
  connect(MainPages, &QTabWidget::currentChanged, this,
          [this](int index) { Guarded([this, index] { OnPageControlNavigation(index); }); });
}

// ---- Start-up -----------------------------------------------------------------------------

void TMainForm::FormCreate() {
  // The tabs shrink to 1 x 1 pixel: the user moves with the buttons, while the page
  // control's own keyboard and mouse navigation keeps working.
  static_cast<PageControl*>(MainPages)->SetTabSize(QSize(1, 1));
  ShowPage(Page::Overview);
  MainPagesChange(Page::Overview);

  CalFileEdit->setText(FromUtf8(calib::DefaultCalFileName()));

  if (!FindDevice()) return;
  board.InitConfigBlock();
  if (!board.CheckCalSupport()) {
    NextButton->setEnabled(false);
    SetMemoText(OverviewInstructionsMemo, texts::kOverviewNoCalibration);
    return;
  }
  identityStatus_ = board.LoadIdentityCal();
  SetMemoText(OverviewInstructionsMemo, texts::kOverview);

  selectingRange_ = true;
  RangeList->setCurrentRow(1);
  selectingRange_ = false;
  RangeListClick();

  SetMemoText(RangeInstructionsMemo, texts::kRange);
  SetMemoText(OffsetInstructionsMemo, texts::kMeasurePoint);
  GainInstructionsMemo->setPlainText(OffsetInstructionsMemo->toPlainText());
  SetMemoText(SaveInstructionsMemo, texts::kSave);
}

// The reserved index first; when it does not answer with a board of the family, the user
// picks one. False when the user closed the dialog without a choice: the program ends.
bool TMainForm::FindDevice() {
  if (board.ProbeReservedIndex()) return true;
  TDetectForm dialog(this);
  if (dialog.exec() == QDialog::Accepted) {
    board.DeviceIndex = dialog.SelectedIndex;
    return true;
  }
  terminateRequested_ = true;
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  return false;
}

// ---- Page flow ----------------------------------------------------------------------------

void TMainForm::NextButtonClick() {
  if (shownPage_ == Page::Save) {
    Finish();
    return;
  }
  Step(static_cast<Page>(static_cast<int>(shownPage_) + 1));
}

void TMainForm::PrevButtonClick() {
  if (shownPage_ == Page::Overview) return;
  Step(static_cast<Page>(static_cast<int>(shownPage_) - 1));
}

void TMainForm::CancelBtnClick() {
  MainPagesChanging(shownPage_);
  close();
}

void TMainForm::Finish() {
  const std::string path = CalFileEdit->text().toStdString();
  if (calFileWriterForTesting) {
    calFileWriterForTesting(path, cal.coefficients);
  } else {
    calib::WriteCalFile(path, cal.coefficients);
  }
  close();
}

void TMainForm::Step(Page to) {
  MainPagesChanging(shownPage_);
  ShowPage(to);
  MainPagesChange(to);
}

void TMainForm::Jump(Page to) {
  ShowPage(to);
  MainPagesChange(to);
}

void TMainForm::ShowPage(Page page) {
  shownPage_ = page;
  changingPage_ = true;
  MainPages->setCurrentIndex(static_cast<int>(page));
  changingPage_ = false;
}

// A change made by the page control's own navigation (Ctrl+Tab, a tiny tab, the arrow keys)
// is a step like the buttons'.
void TMainForm::OnPageControlNavigation(int index) {
  if (changingPage_ || index < 0 || index >= kPageCount) return;
  const Page to = static_cast<Page>(index);
  MainPagesChanging(shownPage_);
  shownPage_ = to;
  MainPagesChange(to);
}

void TMainForm::MainPagesChanging(Page leaving) {
  switch (leaving) {
    case Page::Overview:
      PrevButton->setEnabled(true);
      break;
    case Page::Offset:
      AcqTime->stop();
      cal.coefficients.CalOffset =
          calib::ComputeOffset(cal.Range(), OffsetExpectedEdit->text().toStdString(),
                               OffsetObservedEdit->text().toStdString());
      break;
    case Page::Gain:
      AcqTime->stop();
      cal.coefficients.CalGain = calib::ComputeGain(cal.Range(), cal.coefficients.CalOffset,
                                                    GainExpectedEdit->text().toStdString(),
                                                    GainObservedEdit->text().toStdString());
      break;
    case Page::Save:
      NextButton->setText(kNextCaption);
      break;
    case Page::Range:
    case Page::Confirm:
      break;
  }
}

void TMainForm::MainPagesChange(Page entered) {
  switch (entered) {
    case Page::Overview:
      PrevButton->setEnabled(false);
      break;
    case Page::Offset:
      cal.coefficients.CalOffset = calib::NotSet;
      StartReading(OffsetObservedEdit);
      break;
    case Page::Gain:
      if (calib::IsNotSet(cal.coefficients.CalOffset)) {
        Jump(Page::Offset);
        return;
      }
      cal.coefficients.CalGain = calib::NotSet;
      StartReading(GainObservedEdit);
      break;
    case Page::Confirm:
      if (calib::IsNotSet(cal.coefficients.CalGain)) {
        Jump(Page::Gain);
        return;
      }
      StartReading(ConfirmObservedEdit);
      CalPaint->update();
      break;
    case Page::Save:
      NextButton->setText(kFinishCaption);
      break;
    case Page::Range:
      break;
  }
}

void TMainForm::StartReading(QLineEdit* field) {
  ReadingEdit = field;
  if (!AcqTime->isActive()) AcqTime->start();
  AcqTimeTimer();
}

// ---- Live reading -------------------------------------------------------------------------

// A board that refused the identity calibration or the configuration is asked again before
// each reading; until it takes them, the field shows the refusal instead of a number that would
// be read back as a measurement.
std::uint32_t TMainForm::PrepareBoard() {
  if (identityStatus_ != 0) identityStatus_ = board.LoadIdentityCal();
  if (identityStatus_ != 0) return identityStatus_;
  if (configStatus_ != 0)
    configStatus_ = board.ApplyInputMode(RangeList->currentRow(), !SERadio->isChecked());
  return configStatus_;
}

void TMainForm::AcqTimeTimer() {
  if (ReadingEdit == nullptr) return;
  device::Reading reading;
  reading.status = PrepareBoard();
  if (reading.status == 0) reading = board.ReadChannel0();
  if (reading.status != 0) {
    ReadingEdit->setText(FromUtf8(calib::FormatStatus(reading.status)));
    return;
  }
  const calib::Stage stage = ReadingEdit == GainObservedEdit      ? calib::Stage::Gain
                             : ReadingEdit == ConfirmObservedEdit ? calib::Stage::Confirm
                                                                  : calib::Stage::Offset;
  const double counts = calib::CorrectedCount(reading.raw, stage, cal.coefficients);
  ReadingEdit->setText(FromUtf8(calib::FormatFixed(calib::CountsToVolts(cal.Range(), counts), 5)));
}

// ---- Range and Save page controls ---------------------------------------------------------

void TMainForm::RangeListClick() {
  const int index = RangeList->currentRow();
  if (index < 0 || index >= calib::kRangeCount) return;
  cal.SelectRange(index);
  OffsetInstructionsLabel->setText(FromUtf8(cal.OffsetInstructionsText()));
  GainInstructionsLabel->setText(FromUtf8(cal.GainInstructionsText()));
  SEDifRadioClick();
}

void TMainForm::SEDifRadioClick() {
  configStatus_ = board.ApplyInputMode(RangeList->currentRow(), !SERadio->isChecked());
}

void TMainForm::BrowseButtonClick() {
  // Made when first needed: a file dialog costs as much to build as the rest of the window.
  if (SaveEm == nullptr) {
    SaveEm = new QFileDialog(this);
    SaveEm->setObjectName("SaveEm");
  }
  const SavePathParts parts = SplitSavePath(CalFileEdit->text());
  PrepareSaveDialog(*SaveEm, parts);
  if (SaveEm->exec() == QDialog::Accepted && !SaveEm->selectedFiles().isEmpty())
    CalFileEdit->setText(SaveEm->selectedFiles().constFirst());
}

// ---- Window events ------------------------------------------------------------------------

void TMainForm::keyPressEvent(QKeyEvent* event) {
  QWidget* focus = focusWidget();
  const bool memoHasFocus = qobject_cast<QPlainTextEdit*>(focus) != nullptr;
  const bool noModifiers = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (noModifiers && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !memoHasFocus) {
    // Enter presses the focused button, or else the default button.
    auto* focusedButton = qobject_cast<QPushButton*>(focus);
    QPushButton* target = focusedButton ? focusedButton : NextButton;
    if (target->isEnabled()) target->click();
    event->accept();
    return;
  }
  if (noModifiers && event->key() == Qt::Key_Escape && !memoHasFocus) {
    if (CancelBtn->isEnabled()) CancelBtn->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  AcqTime->stop();
  QWidget::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) ApplyUserDecimalSeparator();
  QWidget::changeEvent(event);
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  CenterOnScreen(this);
  (NextButton->isEnabled() ? NextButton : CancelBtn)->setFocus();
}

}  // namespace ui
