#pragma once
// The main window: the six-page calibration wizard, its start-up sequence, the page flow, the
// live reading and the Range and Save page controls.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "calib/calibration.h"
#include "device/board.h"
#include "ui/page_control.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;

namespace ui {

class CalPaintBox;

// The pages in the wizard's order.
enum class Page { Overview, Range, Offset, Gain, Confirm, Save };
inline constexpr int kPageCount = 6;

class TMainForm : public QWidget {
 public:
  // Builds the window and runs the start-up sequence, which may show the device selection
  // dialog. When that ends without a choice, TerminateRequested() is true and the program ends
  // as soon as the message loop starts.
  TMainForm();
  ~TMainForm() override;

  bool TerminateRequested() const { return terminateRequested_; }

  // Finish writes the file through this when set; tests put a failing disk here.
  std::function<void(const std::string& path, const calib::Coefficients&)> calFileWriterForTesting;
  Page CurrentPage() const { return shownPage_; }

  // Run-wide state.
  device::Board board;
  calib::Calibration cal;
  QLineEdit* ReadingEdit = nullptr;  ///< the field the live reading writes into

  // Handlers, named after their control and event.
  void NextButtonClick();
  void PrevButtonClick();
  void CancelBtnClick();
  void AcqTimeTimer();
  void RangeListClick();
  void SEDifRadioClick();
  void BrowseButtonClick();

  // Controls.
  QPushButton* PrevButton;
  QPushButton* NextButton;
  QPushButton* CancelBtn;
  PageControl* MainPages;
  QFileDialog* SaveEm = nullptr;  ///< made by the first BrowseButtonClick
  QTimer* AcqTime;

  QWidget* OverviewSheet;
  QPlainTextEdit* OverviewInstructionsMemo;

  QWidget* RangeSheet;
  QListWidget* RangeList;
  QRadioButton* SERadio;
  QRadioButton* DifRadio;
  QPlainTextEdit* RangeInstructionsMemo;

  QWidget* OffsetSheet;
  QLabel* OffsetInstructionsLabel;
  QLabel* Label2;
  QLineEdit* OffsetExpectedEdit;
  QLabel* Label10;
  QLabel* Label1;
  QLineEdit* OffsetObservedEdit;
  QLabel* Label9;
  QPlainTextEdit* OffsetInstructionsMemo;

  QWidget* GainSheet;
  QLabel* GainInstructionsLabel;
  QLabel* Label8;
  QLineEdit* GainExpectedEdit;
  QLabel* Label11;
  QLabel* Label7;
  QLineEdit* GainObservedEdit;
  QLabel* Label12;
  QPlainTextEdit* GainInstructionsMemo;

  QWidget* ConfirmSheet;
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* ConfirmObservedEdit;
  QLabel* Label13;
  QScrollArea* ScrollBox1;
  CalPaintBox* CalPaint;

  QWidget* SaveSheet;
  QLineEdit* CalFileEdit;
  QPushButton* BrowseButton;
  QPlainTextEdit* SaveInstructionsMemo;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildWindow();
  void BuildPages();
  void BuildOverviewSheet();
  void BuildRangeSheet();
  void BuildMeasureSheet(QWidget* sheet, QLabel*& instructions, int instructionsHeight,
                         QLabel*& typeLabel, QLineEdit*& expected, QLabel*& expectedUnit,
                         QLabel*& readingLabel, QLineEdit*& observed, const char* observedText,
                         QLabel*& observedUnit, QPlainTextEdit*& memo);
  void BuildConfirmSheet();
  void BuildSaveSheet();
  void SetTabOrder();
  void ConnectHandlers();
  void FormCreate();
  bool FindDevice();

  // The page flow: a step runs the leave step, changes the page and runs the enter step; a
  // jump changes the page and runs only the enter step.
  void Step(Page to);
  void Jump(Page to);
  void ShowPage(Page page);
  void MainPagesChanging(Page leaving);
  void MainPagesChange(Page entered);
  void OnPageControlNavigation(int index);
  void StartReading(QLineEdit* field);
  std::uint32_t PrepareBoard();
  void Finish();

  // What the board last answered to the identity calibration and to the configuration. Until
  // it has taken both, its readings are not those of the chosen range, raw: they are not shown.
  std::uint32_t identityStatus_ = 0;
  std::uint32_t configStatus_ = 0;

  Page shownPage_ = Page::Overview;
  bool changingPage_ = false;    ///< the wizard itself is changing the page
  bool selectingRange_ = false;  ///< the range list's selection is being set from code
  bool terminateRequested_ = false;
  bool shownOnce_ = false;
};

}  // namespace ui
