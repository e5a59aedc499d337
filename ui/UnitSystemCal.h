#pragma once
// The main window: the six-page calibration wizard. It builds its controls, runs the creation
// sequence when asked, turns its events into calls of the page flow (wizard/page_flow.h), which
// holds the wizard's rules and keeps the board ready, and shows the view that results. Tests,
// tools and benchmarks reach its controls by the object names the layout gives them
// (find_control.h).

#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "calib/calibration.h"
#include "calib/point_warnings.h"
#include "device/board.h"
#include "ui/find_control.h"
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

// An asset tag's most characters, after trimming.
inline constexpr int kAssetTagMaxLength = 64;

class TMainForm : public QWidget, public BuildsControlsOnDemand {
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
  // The Save page's asset tag, trimmed; empty when none was typed.
  std::string AssetTag() const;
  // What Finish's last question listed; empty when it asked nothing.
  const std::vector<calib::PointWarning>& AskedWarnings() const { return asked_; }

  // Handlers, named after their control and event.
  void NextButtonClick();
  void PrevButtonClick();
  void CancelBtnClick();
  void AcqTimeTimer();
  void RangeListClick();
  void SEDifRadioClick();
  void BrowseButtonClick();

  // Builds the pages not shown yet, as if each had been shown once.
  void BuildAllControls() override;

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
  // The pages but the Overview are built when first shown or needed, so that the window opens
  // sooner; a page built later shows what the creation sequence and the user gave it.
  void EnsurePage(Page page);
  void BuildPage(Page page);
  void ShowInstructionLabels();
  void FillBuiltMemos();

  // The creation sequence's steps.
  bool FindDevice();
  bool PrepareCalibration();
  void SelectDefaultRange();
  void FillMemos();

  // The page flow's results shown on the window: the page, the buttons and the reading.
  void OnPageControlNavigation(int index);
  void Show(const wizard::ReadingChange& change);
  void ShowPage(Page page);
  void ShowPointWarnings();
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
  std::vector<calib::PointWarning> asked_;
  std::unique_ptr<DefaultButtonLook> defaultButtonLook_;
  // What the pages not built yet show once they are.
  struct PagesToBuild {
    std::array<bool, wizard::kPageCount> built{};
    QSize designSize;  ///< a page's size in the window as designed
    bool memosFilled = false;
    QString calFileName = "DefaultsToDateTime";
  } pages_;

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
  QListWidget* RangeList = nullptr;
  QRadioButton* SERadio = nullptr;
  QRadioButton* DifRadio = nullptr;
  QPlainTextEdit* RangeInstructionsMemo = nullptr;

  QWidget* OffsetSheet;
  QLabel* OffsetInstructionsLabel = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* OffsetExpectedEdit = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* OffsetObservedEdit = nullptr;
  QLabel* Label9 = nullptr;
  QPlainTextEdit* OffsetInstructionsMemo = nullptr;

  QWidget* GainSheet;
  QLabel* GainInstructionsLabel = nullptr;
  QLabel* Label8 = nullptr;
  QLineEdit* GainExpectedEdit = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* GainObservedEdit = nullptr;
  QLabel* Label12 = nullptr;
  QPlainTextEdit* GainInstructionsMemo = nullptr;

  QWidget* ConfirmSheet;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* ConfirmObservedEdit = nullptr;
  QLabel* Label13 = nullptr;
  QLabel* PointWarningsLabel = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  CalPaintBox* CalPaint = nullptr;

  QWidget* SaveSheet;
  QLineEdit* CalFileEdit = nullptr;
  QPushButton* BrowseButton = nullptr;
  QPlainTextEdit* SaveInstructionsMemo = nullptr;
  QLabel* AssetTagLabel = nullptr;
  QLineEdit* AssetTagEdit = nullptr;
};

}  // namespace ui
