// The main window's behaviour: the creation sequence, the wiring of the page flow and the live
// reading to the controls, and the Range and Save page controls. Its controls are laid out in
// main_form_layout.cpp; the wizard's rules are in wizard/page_flow.cpp.
#include "ui/UnitSystemCal.h"

#include <sys/stat.h>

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
#include <QStringList>
#include <QTimer>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "calib/same_file.h"
#include "history/location.h"
#include "ui/DetectUnit.h"
#include "ui/decimal_separator.h"
#include "ui/finish_record.h"
#include "ui/framework.h"
#include "ui/page_control.h"
#include "ui/save_dialog.h"
#include "ui/table_view.h"
#include "ui/wizard_texts.h"
#include "wizard/table_to_save.h"

namespace ui {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

constexpr int kDefaultRange = 1;  // "±10 Volts"

// The history is a file like any other to the writer: named as the calibration file, by its own
// name, another spelling of it or a link, it would be replaced by the table, and one not made yet
// would be made there first and then replaced. Refused as a file that cannot be written is.
void RefuseToWriteOverTheHistory(const std::string& path) {
  std::string history;
  try {
    history = history::HistoryPath();
  } catch (const std::exception&) {
    return;  // no history to protect; recording it will say why
  }
  if (calib::SameFile(path, history) || calib::SameEntry(path, history))
    throw calib::CalFileError("Cannot create file " + path);
}

}  // namespace

TMainForm::TMainForm() : TMainForm(calib::detail::SystemFileWriter()) {}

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
  pages_.calFileName = FromUtf8(calib::DefaultCalFileName());
  if (CalFileEdit != nullptr) CalFileEdit->setText(pages_.calFileName);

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
  dialog.FormCreate();
  if (dialog.exec() == QDialog::Accepted) {
    board_.UseListedDevice(dialog.SelectedIndex(), dialog.SelectedBoard());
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
  flow_.ClearBoardCalibration();
  SetMemoText(OverviewInstructionsMemo, texts::kOverview);
  return true;
}

// Applied exactly as the user's choice would be; the list shows it, now or once the Range page
// is built.
void TMainForm::SelectDefaultRange() {
  if (flow_.SelectRange(kDefaultRange)) ShowInstructionLabels();
  if (RangeList != nullptr) {
    selectingRange_ = true;
    RangeList->setCurrentRow(kDefaultRange);
    selectingRange_ = false;
  }
}

void TMainForm::FillMemos() {
  pages_.memosFilled = true;
  FillBuiltMemos();
}

// ---- Page flow ----------------------------------------------------------------------------

void TMainForm::NextButtonClick() {
  if (CurrentPage() == Page::Save) {
    Finish();
    return;
  }
  Show(flow_.Next(ShownPointTexts()));
}

void TMainForm::PrevButtonClick() {
  Show(flow_.Previous(ShownPointTexts()));
}

void TMainForm::CancelBtnClick() {
  Show(flow_.Leave(ShownPointTexts()));
  close();
}

// The table is formed once, and asked about when it looks wrong, before anything is touched;
// then the history keeps the file about to be replaced, the same bytes are written and the run
// is recorded with them (finish_record.h). The points come from the flow, which kept them when
// their pages were left: a page reached only by the page control may never have been built.
void TMainForm::Finish() {
  const std::string path = CalFileEdit->text().toStdString();
  const wizard::TableToSave table = wizard::FormTableToSave(path, cal_.coefficients);
  asked_ = wizard::FinishWarnings(flow_.PointWarnings(), table);
  if (!asked_.empty() && !AskQuestion(FromUtf8(wizard::SaveAnywayQuestion(asked_)))) return;
  RefuseToWriteOverTheHistory(path);
  FinishRecord record(path);
  calib::detail::WriteCalFileBytes(path, table.bytes, calFileWriter_);
  const wizard::MeasuredPoint& offset = flow_.OffsetPoint();
  const wizard::MeasuredPoint& gain = flow_.GainPoint();
  record.Written({.board = board_,
                  .rangeIndex = flow_.CalibrationRange(),
                  .differential = flow_.Differential(),
                  .offset = {.expected = offset.texts.expected,
                             .observed = offset.texts.observed,
                             .count = offset.raw},
                  .gain = {.expected = gain.texts.expected,
                           .observed = gain.texts.observed,
                           .count = gain.raw},
                  .coefficients = cal_.coefficients,
                  .table = table.bytes});
  close();
}

// A change made by the page control's own navigation (Ctrl+Tab, a tiny tab, the arrow keys)
// is a step like the buttons'. The control has already changed the page; the flow may still
// send the user elsewhere.
void TMainForm::OnPageControlNavigation(int index) {
  if (changingPage_ || index < 0 || index >= wizard::kPageCount) return;
  Show(flow_.Step(static_cast<Page>(index), ShownPointTexts()));
}

// The timer follows the flow's view, which alone says whether the reading runs.
void TMainForm::Show(const wizard::ReadingChange& change) {
  const wizard::FlowView& view = flow_.View();
  ShowPage(view.page);
  PrevButton->setEnabled(view.prevEnabled);
  NextButton->setText(view.finishCaption ? texts::kFinishCaption : texts::kNextCaption);
  if (!view.timerRunning) {
    AcqTime->stop();
  } else if (!AcqTime->isActive()) {
    AcqTime->start();
  }
  if (change.readAtOnce) AcqTimeTimer();
  if (view.page == Page::Confirm) {
    ShowPointWarnings();
    CalPaint->update();
  }
}

// One line sums the points' warnings up, cut to its width; its tip and a screen reader give the
// sentences.
void TMainForm::ShowPointWarnings() {
  const std::vector<calib::PointWarning> warnings = flow_.PointWarnings();
  if (warnings.empty()) {
    PointWarningsLabel->hide();
    return;
  }
  const QString summary = FromUtf8(calib::PointWarningsSummary(warnings));
  QStringList sentences;
  QString tip;  // rich text, so that the tip wraps its long sentences
  for (const calib::PointWarning& w : warnings) {
    sentences << FromUtf8(w.text);
    tip += "<p>" + sentences.back().toHtmlEscaped() + "</p>";
  }
  PointWarningsLabel->setText(PointWarningsLabel->fontMetrics().elidedText(
      summary, Qt::ElideRight, PointWarningsLabel->width()));
  PointWarningsLabel->setToolTip(tip);
  PointWarningsLabel->setAccessibleName(summary);
  PointWarningsLabel->setAccessibleDescription(sentences.join('\n'));
  PointWarningsLabel->show();
}

std::string TMainForm::AssetTag() const {
  return AssetTagEdit == nullptr ? std::string() : AssetTagEdit->text().trimmed().toStdString();
}

void TMainForm::ShowPage(Page page) {
  changingPage_ = true;
  MainPages->setCurrentIndex(static_cast<int>(page));
  changingPage_ = false;
}

wizard::PointTexts TMainForm::ShownPointTexts() const {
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

void TMainForm::AcqTimeTimer() {
  QLineEdit* field = ReadingEdit();
  if (field == nullptr) return;
  if (const std::optional<std::string> text = flow_.Read()) field->setText(FromUtf8(*text));
}

// ---- Range and Save page controls ---------------------------------------------------------

// The selected item, -1 when nothing is selected (the current row may still be set).
int TMainForm::SelectedRange() const {
  if (RangeList == nullptr) return flow_.RangeIndex();  // the Range page is not built yet
  const QList<QListWidgetItem*> selected = RangeList->selectedItems();
  return selected.isEmpty() ? -1 : RangeList->row(selected.constFirst());
}

void TMainForm::RangeListClick() {
  if (flow_.SelectRange(SelectedRange())) ShowInstructionLabels();
}

void TMainForm::SEDifRadioClick() {
  flow_.SelectInputMode(!SERadio->isChecked());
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
