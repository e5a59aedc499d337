// The main window's behaviour: the creation sequence, the wiring of the page flow and the live
// reading to the controls, and the Range and Save page controls. Its controls are laid out in
// main_form_layout.cpp; the rules of the page flow are in page_flow.cpp.
#include "ui/UnitSystemCal.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "calib/cal_file.h"
#include "ui/DetectUnit.h"
#include "ui/decimal_separator.h"
#include "ui/finish_record.h"
#include "ui/framework.h"
#include "ui/live_reading.h"
#include "ui/page_control.h"
#include "ui/save_dialog.h"
#include "ui/table_view.h"
#include "ui/wizard_texts.h"

namespace ui {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

constexpr int kDefaultRange = 1;  // "±10 Volts"

}  // namespace

TMainForm::TMainForm(calib::detail::FileWriter calFileWriter)
    : calFileWriter_(std::move(calFileWriter)) {
  BuildWindow();
  BuildPages();
  SetTabOrder();
  ConnectHandlers();
}

TMainForm::~TMainForm() = default;

// ---- Start-up -----------------------------------------------------------------------------

void TMainForm::FormCreate() {
  ApplyUserDecimalSeparator();
  // The first page, whatever the page control shows; the tab strip is shrunk by the layout.
  Show(flow_.Start(Page::Overview));
  CalFileEdit->setText(FromUtf8(calib::DefaultCalFileName()));

  if (!FindDevice()) return;
  board_.InitConfigBlock();
  if (!PrepareCalibration()) return;
  SelectDefaultRange();
  FillMemos();
}

// The reserved index first; when it does not answer with a board of the family, the user
// picks one. False when the user closed the dialog without a choice: the program ends.
bool TMainForm::FindDevice() {
  if (board_.ProbeReservedIndex()) return true;
  TDetectForm dialog(this);
  if (dialog.exec() == QDialog::Accepted) {
    board_.DeviceIndex = dialog.SelectedIndex();
    return true;
  }
  terminateRequested_ = true;
  return false;
}

// A board without calibration stops the wizard on its first page, untouched; otherwise its
// calibration is cleared so that it reports raw counts.
bool TMainForm::PrepareCalibration() {
  if (!board_.CheckCalSupport()) {
    NextButton->setEnabled(false);
    SetMemoText(OverviewInstructionsMemo, texts::kOverviewNoCalibration);
    return false;
  }
  identityStatus_ = board_.LoadIdentityCal();
  SetMemoText(OverviewInstructionsMemo, texts::kOverview);
  return true;
}

// Selected from code, then applied exactly as the user's choice would be.
void TMainForm::SelectDefaultRange() {
  selectingRange_ = true;
  RangeList->setCurrentRow(kDefaultRange);
  selectingRange_ = false;
  RangeListClick();
}

void TMainForm::FillMemos() {
  SetMemoText(RangeInstructionsMemo, texts::kRange);
  SetMemoText(OffsetInstructionsMemo, texts::kMeasurePoint);
  GainInstructionsMemo->setPlainText(OffsetInstructionsMemo->toPlainText());
  SetMemoText(SaveInstructionsMemo, texts::kSave);
}

// ---- Page flow ----------------------------------------------------------------------------

void TMainForm::NextButtonClick() {
  if (CurrentPage() == Page::Save) {
    Finish();
    return;
  }
  Step(static_cast<Page>(static_cast<int>(CurrentPage()) + 1));
}

void TMainForm::PrevButtonClick() {
  if (CurrentPage() == Page::Overview) return;
  Step(static_cast<Page>(static_cast<int>(CurrentPage()) - 1));
}

void TMainForm::CancelBtnClick() {
  Show(flow_.Leave(ShownPointTexts()));
  close();
}

// The history keeps the file about to be replaced, then records the run (finish_record.h).
void TMainForm::Finish() {
  const std::string path = CalFileEdit->text().toStdString();
  FinishRecord record(path);
  calib::detail::WriteCalFile(path, cal_.coefficients, calFileWriter_);
  record.Written({board_, SelectedRange(), !SERadio->isChecked(),
                  OffsetExpectedEdit->text().toStdString(),
                  OffsetObservedEdit->text().toStdString(), GainExpectedEdit->text().toStdString(),
                  GainObservedEdit->text().toStdString(), cal_.coefficients});
  close();
}

void TMainForm::Step(Page to) {
  Show(flow_.Step(to, ShownPointTexts()));
}

// A change made by the page control's own navigation (Ctrl+Tab, a tiny tab, the arrow keys)
// is a step like the buttons'. The control has already changed the page; the flow may still
// send the user elsewhere.
void TMainForm::OnPageControlNavigation(int index) {
  if (changingPage_ || index < 0 || index >= kPageCount) return;
  Step(static_cast<Page>(index));
}

void TMainForm::Show(const ReadingChange& change) {
  const FlowView& view = flow_.View();
  ShowPage(view.page);
  PrevButton->setEnabled(view.prevEnabled);
  NextButton->setText(view.finishCaption ? texts::kFinishCaption : texts::kNextCaption);
  if (change.stopped) AcqTime->stop();
  if (change.startedAndReadAtOnce) {
    if (!AcqTime->isActive()) AcqTime->start();
    AcqTimeTimer();
  }
  if (view.page == Page::Confirm) CalPaint->update();
}

void TMainForm::ShowPage(Page page) {
  changingPage_ = true;
  MainPages->setCurrentIndex(static_cast<int>(page));
  changingPage_ = false;
}

PointTexts TMainForm::ShownPointTexts() const {
  switch (CurrentPage()) {
    case Page::Offset:
      return {OffsetExpectedEdit->text().toStdString(), OffsetObservedEdit->text().toStdString()};
    case Page::Gain:
      return {GainExpectedEdit->text().toStdString(), GainObservedEdit->text().toStdString()};
    default:
      return {};
  }
}

// ---- Live reading -------------------------------------------------------------------------

QLineEdit* TMainForm::ReadingEdit() const {
  const std::optional<calib::Stage> stage = flow_.View().reading;
  if (!stage) return nullptr;
  switch (*stage) {
    case calib::Stage::Offset:
      return OffsetObservedEdit;
    case calib::Stage::Gain:
      return GainObservedEdit;
    case calib::Stage::Confirm:
      return ConfirmObservedEdit;
  }
  return nullptr;
}

// A board that refused the identity calibration or the configuration is asked again before
// each reading; until it takes them, the field shows the refusal instead of a number that would
// be read back as a measurement.
std::uint32_t TMainForm::PrepareBoard() {
  if (identityStatus_ != 0) identityStatus_ = board_.LoadIdentityCal();
  if (identityStatus_ != 0) return identityStatus_;
  if (configStatus_ != 0)
    configStatus_ = board_.ApplyInputMode(SelectedRange(), !SERadio->isChecked());
  return configStatus_;
}

void TMainForm::AcqTimeTimer() {
  QLineEdit* field = ReadingEdit();
  if (field == nullptr) return;
  device::Reading reading;
  reading.status = PrepareBoard();
  if (reading.status == 0) reading = board_.ReadChannel0();
  field->setText(
      FromUtf8(ReadingText(reading, *flow_.View().reading, cal_.coefficients, cal_.Range())));
}

// ---- Range and Save page controls ---------------------------------------------------------

// The selected item, -1 when nothing is selected (the current row may still be set).
int TMainForm::SelectedRange() const {
  const QList<QListWidgetItem*> selected = RangeList->selectedItems();
  return selected.isEmpty() ? -1 : RangeList->row(selected.constFirst());
}

void TMainForm::RangeListClick() {
  const int index = SelectedRange();
  if (index < 0 || index >= calib::kRangeCount) return;
  cal_.SelectRange(index);
  OffsetInstructionsLabel->setText(FromUtf8(cal_.OffsetInstructionsText()));
  GainInstructionsLabel->setText(FromUtf8(cal_.GainInstructionsText()));
  SEDifRadioClick();
}

void TMainForm::SEDifRadioClick() {
  configStatus_ = board_.ApplyInputMode(SelectedRange(), !SERadio->isChecked());
}

void TMainForm::BrowseButtonClick() {
  // Made when first needed: a file dialog costs as much to build as the rest of the window.
  if (SaveEm == nullptr) {
    SaveEm = new SaveDialog(this);
    SaveEm->setObjectName("SaveEm");
  }
  PrepareSaveDialog(*SaveEm, SplitSavePath(CalFileEdit->text()));
  if (SaveEm->exec() == QDialog::Accepted && !SaveEm->selectedFiles().isEmpty())
    CalFileEdit->setText(SaveEm->selectedFiles().constFirst());
}

// ---- Window events ------------------------------------------------------------------------

void TMainForm::keyPressEvent(QKeyEvent* event) {
  QWidget* focus = focusWidget();
  const bool memoHasFocus = qobject_cast<QPlainTextEdit*>(focus) != nullptr;
  if (PressForEnter(this, event, NextButton)) return;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (modifiers == Qt::NoModifier && key == Qt::Key_Escape && !memoHasFocus) {
    if (CancelBtn->isEnabled()) CancelBtn->click();
    event->accept();
    return;
  }
  // A push button takes no typed letters: its window reads them as the captions' "&" letters,
  // as it reads Alt with them. Radio buttons, lists and edits are not buttons here.
  if (qobject_cast<QPushButton*>(focus) != nullptr &&
      (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
    if (QAbstractButton* button = MnemonicButton(this, key)) {
      button->animateClick();
      event->accept();
      return;
    }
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
