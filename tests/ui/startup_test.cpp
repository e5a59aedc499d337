// Start-up: finding the board, the calibration check and what the window shows first.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include "calib/coefficients.h"
#include "ui/DetectUnit.h"
#include "ui/decimal_separator.h"
#include "ui/wizard_texts.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

using StartUp = WizardTest;

TEST_F(StartUp, FamilyBoardAtTheReservedIndexOpensTheOverview) {
  TMainForm& f = Open();
  EXPECT_EQ(f.board.DeviceIndex, -3);
  EXPECT_EQ(f.CurrentPage(), Page::Overview);
  EXPECT_EQ(f.MainPages->currentWidget(), f.OverviewSheet);
  EXPECT_FALSE(f.PrevButton->isEnabled());
  EXPECT_TRUE(f.NextButton->isEnabled());
  EXPECT_EQ(f.NextButton->text(), "&Next");
  EXPECT_EQ(f.OverviewInstructionsMemo->toPlainText(), texts::kOverview);
  EXPECT_EQ(f.RangeList->currentRow(), 1);
  EXPECT_EQ(f.RangeList->currentItem()->text(), QString::fromUtf8("\u00B110 Volts"));
  EXPECT_TRUE(f.SERadio->isChecked());

  const korvex_sim::CallLog calls = korvex_sim::Calls(0);
  EXPECT_EQ(calls.lastSetCalText, ":1TO1:");
  EXPECT_EQ(calls.lastConfig[0], 1);
  EXPECT_EQ(calls.lastConfig[19], 40);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");

  EXPECT_EQ(f.OffsetInstructionsLabel->text().toStdString(),
            "OFFSET: Apply a value to your sensor, which should result in a near-minimum scale "
            "(~-9.50 volt) reading on Channel 0 Input.");
  EXPECT_EQ(f.GainInstructionsLabel->text().toStdString(),
            "GAIN: Apply a value to your sensor, which should result in a near-full scale "
            "(~9.50 volt) reading on Channel 0 Input.");
  EXPECT_EQ(f.RangeInstructionsMemo->toPlainText(), texts::kRange);
  EXPECT_EQ(f.OffsetInstructionsMemo->toPlainText(), texts::kMeasurePoint);
  EXPECT_EQ(f.GainInstructionsMemo->toPlainText(), texts::kMeasurePoint);
  EXPECT_EQ(f.SaveInstructionsMemo->toPlainText(), texts::kSave);
  EXPECT_EQ(f.OffsetInstructionsMemo->document()->blockCount(), 5);  // two empty lines
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalOffset));
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalGain));
}

TEST_F(StartUp, DefaultFileNameIsInTheStartDirectory) {
  TMainForm& f = Open();
  const QString name = f.CalFileEdit->text();
  EXPECT_TRUE(name.startsWith(QDir::currentPath() + "/")) << name.toStdString();
  EXPECT_TRUE(name.endsWith(".bin"));
  // "YYYY-MM-DD HH-MM.bin"
  EXPECT_EQ(name.mid(QDir::currentPath().size() + 1).size(), 20) << name.toStdString();
}

TEST_F(StartUp, WindowLayoutAndTexts) {
  TMainForm& f = Open();
  EXPECT_EQ(f.windowTitle(), "TR-340 and TR-360 System Calibration Utility");
  EXPECT_EQ(f.MainPages->count(), kPageCount);
  const char* captions[] = {
      "System Calibration: Overview", "Select Range",         "Offset", "Gain",
      "Confirm Calibration",          "Save Calibration File"};
  for (int i = 0; i < kPageCount; ++i) EXPECT_EQ(f.MainPages->tabText(i), captions[i]);
  EXPECT_EQ(f.PrevButton->text(), "&Previous");
  EXPECT_EQ(f.CancelBtn->text(), "Cancel and E&xit");
  EXPECT_EQ(f.BrowseButton->text(), "&Browse");
  EXPECT_EQ(f.NextButton->geometry(), QRect(331, 214, 98, 25));
  EXPECT_EQ(f.OffsetExpectedEdit->text(), "0.0");
  EXPECT_EQ(f.GainExpectedEdit->text(), "0.0");
  EXPECT_TRUE(f.OffsetObservedEdit->isReadOnly());
  EXPECT_TRUE(f.GainObservedEdit->isReadOnly());
  EXPECT_TRUE(f.ConfirmObservedEdit->isReadOnly());
  EXPECT_EQ(f.RangeList->count(), 8);
  EXPECT_TRUE(f.Label5->text().contains("below.  You may"));
  EXPECT_EQ(f.AcqTime->interval(), 100);
  EXPECT_FALSE(f.AcqTime->isActive());
  auto* tabs = f.MainPages->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_LE(tabs->sizeHint().height(), 3) << "the tab strip is shrunk";
}

TEST_F(StartUp, ButtonsFollowTheRightAndBottomEdges) {
  TMainForm& f = Open();
  const QRect next = f.NextButton->geometry();
  const QRect pages = f.MainPages->geometry();
  f.resize(f.width() + 100, f.height() + 40);
  EXPECT_EQ(f.NextButton->geometry(), next.translated(100, 40));
  EXPECT_EQ(f.MainPages->geometry(), pages.adjusted(0, 0, 100, 40));
}

TEST_F(StartUp, BoardWithoutCalibrationStopsOnTheOverview) {
  bench.boards[0].calSupport = false;
  TMainForm& f = Open();
  EXPECT_FALSE(f.NextButton->isEnabled());
  EXPECT_EQ(f.OverviewInstructionsMemo->toPlainText(), texts::kOverviewNoCalibration);
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0);
  EXPECT_EQ(f.RangeList->currentRow(), -1);
  EXPECT_TRUE(f.RangeInstructionsMemo->toPlainText().isEmpty());
  EXPECT_TRUE(f.SaveInstructionsMemo->toPlainText().isEmpty());
  EXPECT_EQ(f.focusWidget(), f.CancelBtn);
}

class DeviceDialog : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    bench.reservedAnswers = false;
  }
};

TEST_F(DeviceDialog, ClosingItEndsTheProgramWithoutTouchingTheBoard) {
  bench.boards[0].present = false;
  QStringList rows;
  QString status;
  WhenModal<TDetectForm>([&](TDetectForm& d) {
    for (int i = 0; i < d.DeviceList->count(); ++i) rows << d.DeviceList->item(i)->text();
    status = d.StatusMemo->toPlainText();
    d.close();
  });
  korvex_sim::SetBench(bench);
  TMainForm f;
  EXPECT_TRUE(f.TerminateRequested());
  ASSERT_EQ(rows.size(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[i], QString("%1: <no device at this index>").arg(i));
  EXPECT_TRUE(status.startsWith("No compatible devices found"));
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_TRUE(errorBoxes.empty());
}

TEST_F(DeviceDialog, GoOnTheFirstRowRightAfterOpeningChoosesIt) {
  bench.boards[0].productId = 0x8042;
  std::int32_t chosen = -99;
  WhenModal<TDetectForm>([&](TDetectForm& d) {
    EXPECT_EQ(d.focusWidget(), d.GoButton);
    QTest::keyClick(d.GoButton, Qt::Key_Return);  // Enter presses Go
    chosen = d.SelectedIndex;
  });
  korvex_sim::SetBench(bench);
  TMainForm f;
  EXPECT_FALSE(f.TerminateRequested());
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(f.board.DeviceIndex, 0);
  EXPECT_EQ(korvex_sim::Calls(0).lastSetCalText, ":1TO1:");
  EXPECT_EQ(beeps, 0);
}

TEST_F(DeviceDialog, GoOnAnUnusableRowBeepsAndStaysOpen) {
  bench.boards[0].productId = 0x8150;  // family, but not for this utility
  bench.boards[2].present = true;
  bench.boards[2].productId = 0x8041;
  WhenModal<TDetectForm>([&](TDetectForm& d) {
    EXPECT_TRUE(d.DeviceList->item(0)->text().endsWith(" <not for this sample>"));
    QTest::mouseClick(d.GoButton, Qt::LeftButton);  // row 0 selected, unusable
    EXPECT_EQ(beeps, 1);
    d.DeviceList->setCurrentRow(1);  // nothing at index 1
    QTest::mouseClick(d.GoButton, Qt::LeftButton);
    EXPECT_EQ(beeps, 2);
    QTest::keyClick(&d, Qt::Key_Escape);  // Esc does nothing
    EXPECT_TRUE(d.isVisible());
    d.DeviceList->setCurrentRow(2);
    QTest::mouseClick(d.GoButton, Qt::LeftButton);
  });
  korvex_sim::SetBench(bench);
  TMainForm f;
  EXPECT_EQ(f.board.DeviceIndex, 2);
  EXPECT_EQ(korvex_sim::Calls(2).lastSetCalText, ":1TO1:");
}

TEST_F(DeviceDialog, RedetectReplacesTheRowsAndLosesTheSelection) {
  bench.boards[0].present = false;
  korvex_sim::SetBench(bench);
  TDetectForm d;
  EXPECT_EQ(d.DeviceList->currentRow(), 0);
  EXPECT_TRUE(d.StatusMemo->toPlainText().startsWith("No compatible devices found"));

  bench.boards[3].present = true;
  bench.boards[3].productId = 0x8040;
  bench.boards[3].name = "TR-360";
  korvex_sim::SetBench(bench);
  QTest::mouseClick(d.DetectButton, Qt::LeftButton);
  ASSERT_EQ(d.DeviceList->count(), 8);
  EXPECT_EQ(d.DeviceList->item(3)->text(), "3: TR-360");
  EXPECT_EQ(d.StatusMemo->toPlainText(), "Select the device you want to work with and click Go.");
  EXPECT_TRUE(d.DeviceList->selectedItems().isEmpty());
  QTest::mouseClick(d.GoButton, Qt::LeftButton);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(d.result(), 0);
}

TEST(ErrorBox, TextAndTitleRules) {
  EXPECT_EQ(ErrorBoxText("Cannot create file /x/y"), "Cannot create file /x/y.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("Odd,"), "Odd,");     // ',' comes before '.'
  EXPECT_EQ(ErrorBoxText("Path/"), "Path/.");  // '/' comes after '.'
  EXPECT_EQ(ErrorBoxText(""), "");
  EXPECT_EQ(ProgramTitle("/usr/bin/systemcal"), "Systemcal");
  EXPECT_EQ(ProgramTitle("/opt/SystemCal.exe"), "Systemcal");
  EXPECT_EQ(ProgramTitle("a.b.c"), "A");
}

TEST_F(StartUp, UncaughtErrorShowsTheBoxAndTheProgramGoesOn) {
  TMainForm& f = Open();
  struct Raise : QObject {
    bool event(QEvent*) override { throw std::runtime_error("Something failed"); }
  } raise;
  QCoreApplication::postEvent(&raise, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_EQ(errorBoxes[0].text, "Something failed.");
  EXPECT_EQ(errorBoxes[0].title, ProgramTitle(QCoreApplication::applicationFilePath()));
  // Still responding: the next event is handled as usual.
  Click(f.NextButton);
  EXPECT_EQ(f.CurrentPage(), Page::Range);
}

TEST_F(StartUp, DecimalSeparatorFollowsTheRegionalSettings) {
  EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::German)), ',');
  EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::English)), '.');
  if (DecimalSeparatorOf(QLocale::system()) != '.') GTEST_SKIP() << "needs a '.' system locale";
  TMainForm& f = Open();
  // A change of the regional settings is announced with LocaleChange and read again.
  calib::SetDecimalSeparator(',');
  QEvent change(QEvent::LocaleChange);
  QApplication::sendEvent(&f, &change);
  EXPECT_EQ(calib::DecimalSeparator(), '.');
}

}  // namespace
}  // namespace ui::testing
