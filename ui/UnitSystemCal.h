#pragma once
// The main window: the six-page calibration wizard. It builds its controls, runs the creation
// sequence when asked, turns its events into calls of the page flow (wizard/page_flow.h), which
// holds the wizard's rules and keeps the board ready, and shows the view that results. Tests,
// tools and benchmarks reach its controls by the object names the layout gives them
// (find_control.h).

#include <QWidget>
#include <cstdint>
#include <memory>

#include "calib/cal_file.h"
#include "calib/calibration.h"
#include "device/board.h"
#include "wizard/page_flow.h"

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
class DefaultButtonLook;
class PageControl;

using wizard::Page;

class TMainForm : public QWidget {
 public:
  // Builds the window; nothing touches the board until FormCreate.
  TMainForm();
  ~TMainForm() override;

  // The creation sequence: the first page, the default file name, finding the board (with the
  // device selection dialog when the reserved index does not answer), preparing it and filling
  // the pages. Run once, before the window is shown. When the dialog ends without a choice,
  // TerminateRequested() is true and the program ends without showing the window.
  void FormCreate();
  bool TerminateRequested() const { return terminateRequested_; }

  Page CurrentPage() const { return flow_.View().page; }
  const calib::Calibration& Calibration() const { return cal_; }
  const device::Board& Board() const { return board_; }

  // Handlers, named after their control and event.
  void NextButtonClick();
  void PrevButtonClick();
  void CancelBtnClick();
  void AcqTimeTimer();
  void RangeListClick();
  void SEDifRadioClick();
  void BrowseButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

  // Finish writes the calibration file through `calFileWriter`: the window's tests give it a
  // disk that fails part of the way.
  explicit TMainForm(calib::detail::FileWriter calFileWriter);

 private:
  // The layout (main_form_layout.cpp).
  void BuildWindow();
  void BuildPages();
  void BuildOverviewSheet();
  void BuildRangeSheet();
  void BuildOffsetSheet();
  void BuildGainSheet();
  void BuildConfirmSheet();
  void BuildSaveSheet();
  void SetTabOrder();
  void ConnectHandlers();

  // The creation sequence's steps.
  bool FindDevice();
  bool PrepareCalibration();
  void SelectDefaultRange();
  void FillMemos();

  // The page flow's results shown on the window: the page, the buttons and the reading.
  void OnPageControlNavigation(int index);
  void Show(const wizard::ReadingChange& change);
  void ShowPage(Page page);
  wizard::PointTexts ShownPointTexts() const;
  void Finish();

  int SelectedRange() const;
  QLineEdit* ReadingEdit() const;

  // Run-wide state.
  device::Board board_;
  calib::Calibration cal_;
  wizard::PageFlow flow_{cal_, board_};
  calib::detail::FileWriter calFileWriter_;
  bool changingPage_ = false;    ///< the wizard itself is changing the page
  bool selectingRange_ = false;  ///< the range list's selection is being set from code
  bool terminateRequested_ = false;
  bool shownOnce_ = false;
  std::unique_ptr<DefaultButtonLook> defaultButtonLook_;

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
};

}  // namespace ui
