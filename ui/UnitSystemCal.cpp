// The main window's behaviour: the start-up sequence, the page flow with its leave and enter
// steps, the live reading, and the Range and Save page controls. Its controls are laid out in
// main_form_layout.cpp.
#include "ui/UnitSystemCal.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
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

// ---- Start-up -----------------------------------------------------------------------------

void TMainForm::FormCreate() {
  // The tabs shrink to 1 x 1 pixel: the user moves with the buttons, while the page
  // control's own keyboard and mouse navigation keeps working.
  MainPages->SetTabSize(QSize(1, 1));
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
      NextButton->setText(texts::kNextCaption);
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
      NextButton->setText(texts::kFinishCaption);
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
