// Start-up: finding the board, the calibration check and what the window shows first.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "calib/coefficients.h"
#include "ui/DetectUnit.h"
#include "ui/decimal_separator.h"
#include "ui/wizard_texts.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

using StartUp = WizardTest;

// Open builds the wizard, runs its creation sequence and shows it; on the fixture's default bench
// the board answers at the reserved index -3, so no device dialog is met. The test then pins the
// whole first state: the Overview page, Previous off and Next on with the focus, range row 1 (±10
// Volts) selected, and single-ended input.
TEST_F(StartUp, FamilyBoardAtTheReservedIndexOpensTheOverview) {
  TMainForm& f = Open();
  EXPECT_EQ(f.Board().DeviceIndex, -3);
  EXPECT_EQ(f.CurrentPage(), Page::Overview);
  EXPECT_EQ(C<QTabWidget>("MainPages")->currentWidget(), C("OverviewSheet"));
  EXPECT_FALSE(Button("PrevButton")->isEnabled());
  EXPECT_TRUE(Button("NextButton")->isEnabled());
  EXPECT_EQ(Button("NextButton")->text(), "&Next");
  EXPECT_EQ(f.focusWidget(), Button("NextButton"));
  EXPECT_EQ(Memo("OverviewInstructionsMemo")->toPlainText(), texts::kOverview);
  EXPECT_EQ(RangeList()->currentRow(), 1);
  ASSERT_EQ(RangeList()->selectedItems().size(), 1);
  EXPECT_EQ(RangeList()->selectedItems()[0]->text(), QString::fromUtf8("\u00B110 Volts"));
  EXPECT_TRUE(Radio("SERadio")->isChecked());

  // Calls(0) is what the simulator saw for board index 0: start-up has sent the ":1TO1:"
  // calibration text and a configuration whose element 0 is 1 and element 19 is 40, and has left
  // the identity calibration loaded.
  const korvex_sim::CallLog calls = korvex_sim::Calls(0);
  EXPECT_EQ(calls.lastSetCalText, ":1TO1:");
  EXPECT_EQ(calls.lastConfig[0], 1);
  EXPECT_EQ(calls.lastConfig[19], 40);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");

  // The offset and gain labels already name the targets of the default ±10 V row before the Range
  // page is visited: -9.50 and 9.50 volts on Channel 0.
  EXPECT_EQ(C<QLabel>("OffsetInstructionsLabel")->text().toStdString(),
            "OFFSET: Apply a value to your sensor, which should result in a near-minimum scale "
            "(~-9.50 volt) reading on Channel 0 Input.");
  EXPECT_EQ(C<QLabel>("GainInstructionsLabel")->text().toStdString(),
            "GAIN: Apply a value to your sensor, which should result in a near-full scale "
            "(~9.50 volt) reading on Channel 0 Input.");
  EXPECT_EQ(Memo("RangeInstructionsMemo")->toPlainText(), texts::kRange);
  EXPECT_EQ(Memo("OffsetInstructionsMemo")->toPlainText(), texts::kMeasurePoint);
  EXPECT_EQ(Memo("GainInstructionsMemo")->toPlainText(), texts::kMeasurePoint);
  EXPECT_EQ(Memo("SaveInstructionsMemo")->toPlainText(), texts::kSave);
  EXPECT_EQ(Memo("OffsetInstructionsMemo")->document()->blockCount(), 5);  // two empty lines
  // Loading the identity calibration onto the board does not fill the wizard's own coefficients;
  // both are still unset at start-up.
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalGain));
}

// The current directory is the fixture's scratch folder, so the default name is that path, a '/',
// and a 20-character name: a 10-character date, a space, a 5-character time and ".bin".
TEST_F(StartUp, DefaultFileNameIsInTheStartDirectory) {
  Open();
  const QString name = Edit("CalFileEdit")->text();
  EXPECT_TRUE(name.startsWith(QDir::currentPath() + "/")) << name.toStdString();
  EXPECT_TRUE(name.endsWith(".bin"));
  // "YYYY-MM-DD HH-MM.bin"
  EXPECT_EQ(name.mid(QDir::currentPath().size() + 1).size(), 20) << name.toStdString();
}

TEST_F(StartUp, WindowTexts) {
  TMainForm& f = Open();
  EXPECT_EQ(f.windowTitle(), "TR-340 and TR-360 System Calibration Utility");
  auto* pages = C<QTabWidget>("MainPages");
  EXPECT_EQ(pages->count(), wizard::kPageCount);
  const char* captions[] = {
      "System Calibration: Overview", "Select Range",         "Offset", "Gain",
      "Confirm Calibration",          "Save Calibration File"};
  for (int i = 0; i < wizard::kPageCount; ++i) EXPECT_EQ(pages->tabText(i), captions[i]);
  EXPECT_EQ(Button("PrevButton")->text(), "&Previous");
  EXPECT_EQ(Button("CancelBtn")->text(), "Cancel and E&xit");
  EXPECT_EQ(Button("BrowseButton")->text(), "&Browse");
  // Only the expected edits and the file name can be typed into; the observed edits are read-only
  // and start with the texts 0.1 and 4.9.
  EXPECT_EQ(Edit("OffsetExpectedEdit")->text(), "0.0");
  EXPECT_EQ(Edit("GainExpectedEdit")->text(), "0.0");
  EXPECT_EQ(Edit("OffsetObservedEdit")->text(), "0.1");
  EXPECT_EQ(Edit("GainObservedEdit")->text(), "4.9");
  EXPECT_EQ(Edit("ConfirmObservedEdit")->text(), "4.9");
  for (const char* reading : {"OffsetObservedEdit", "GainObservedEdit", "ConfirmObservedEdit"})
    EXPECT_TRUE(Edit(reading)->isReadOnly()) << reading;
  for (const char* typed : {"OffsetExpectedEdit", "GainExpectedEdit", "CalFileEdit"})
    EXPECT_FALSE(Edit(typed)->isReadOnly()) << typed;
  EXPECT_EQ(RangeList()->count(), 8);
  EXPECT_TRUE(C<QLabel>("Label5")->text().contains("below.  You may"));
  // The live-reading timer has a 100 ms interval but is not running while the Overview page is
  // shown.
  EXPECT_EQ(C<QTimer>("AcqTime")->interval(), 100);
  EXPECT_FALSE(C<QTimer>("AcqTime")->isActive());
  auto* tabs = pages->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  // The six captions are still set, though the tab strip is at most 3 pixels tall.
  EXPECT_LE(tabs->sizeHint().height(), 3) << "the tab strip is shrunk";
}

// Growing the window by 100x40 moves the Next button by exactly that much and stretches the page
// control by the same amount while its top-left corner stays put.
TEST_F(StartUp, ButtonsFollowTheRightAndBottomEdges) {
  TMainForm& f = Open();
  const QRect next = Button("NextButton")->geometry();
  const QRect pages = C("MainPages")->geometry();
  f.resize(f.width() + 100, f.height() + 40);
  EXPECT_EQ(Button("NextButton")->geometry(), next.translated(100, 40));
  EXPECT_EQ(C("MainPages")->geometry(), pages.adjusted(0, 0, 100, 40));
}

// A board without calibration support leaves Next disabled and sends neither a calibration text
// nor a configuration to it. No range row is current, the range and save memos stay empty, and the
// focus rests on Cancel.
TEST_F(StartUp, BoardWithoutCalibrationStopsOnTheOverview) {
  bench.boards[0].calSupport = false;
  TMainForm& f = Open();
  EXPECT_FALSE(Button("NextButton")->isEnabled());
  EXPECT_EQ(Memo("OverviewInstructionsMemo")->toPlainText(), texts::kOverviewNoCalibration);
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0);
  EXPECT_EQ(RangeList()->currentRow(), -1);
  EXPECT_TRUE(Memo("RangeInstructionsMemo")->toPlainText().isEmpty());
  EXPECT_TRUE(Memo("SaveInstructionsMemo")->toPlainText().isEmpty());
  EXPECT_EQ(f.focusWidget(), Button("CancelBtn"));
}

// Create builds the wizard without running FormCreate; the constructor alone touches nothing on
// the board, and the file edit keeps its layout placeholder until FormCreate replaces it with the
// dated name.
TEST_F(StartUp, NothingReachesTheBoardBeforeTheCreationSequence) {
  TMainForm& f = Create();
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0);
  EXPECT_EQ(Edit("CalFileEdit")->text(), "DefaultsToDateTime");
  f.FormCreate();
  EXPECT_EQ(korvex_sim::Calls(0).lastSetCalText, ":1TO1:");
  EXPECT_NE(Edit("CalFileEdit")->text(), "DefaultsToDateTime");
}

// With the reserved index not answering, FormCreate opens the TDetectForm dialog, which each test
// below handles through WhenModal.
class DeviceDialog : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    bench.reservedAnswers = false;
  }
};

// With board 0 absent, all eight rows read "<no device at this index>". The handler copies the
// rows and the status from inside the dialog's own loop and then closes it without Go. This asks
// the program to terminate, sends nothing to the board and shows no error box.
TEST_F(DeviceDialog, ClosingItEndsTheProgramWithoutTouchingTheBoard) {
  bench.boards[0].present = false;
  QStringList rows;
  QString status;
  TMainForm& f = Create();
  const ModalHandler& dialog = WhenModal<TDetectForm>([&](TDetectForm& d) {
    auto* list = FindControl<QListWidget>(d, "DeviceList");
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    status = FindControl<QPlainTextEdit>(d, "StatusMemo")->toPlainText();
    d.close();
  });
  f.FormCreate();
  EXPECT_TRUE(dialog.Met());
  EXPECT_TRUE(f.TerminateRequested());
  ASSERT_EQ(rows.size(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[i], QString("%1: <no device at this index>").arg(i));
  EXPECT_TRUE(status.startsWith("No compatible devices found"));
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_TRUE(errorBoxes.empty());
}

// A board with product id 0x8042 is usable here. When the dialog opens, row 0 is current and Go
// has the focus, so a single Enter chooses index 0 with no beep, and the calibration text goes to
// that board.
TEST_F(DeviceDialog, GoOnTheFirstRowRightAfterOpeningChoosesIt) {
  bench.boards[0].productId = 0x8042;
  std::int32_t chosen = -99;
  TMainForm& f = Create();
  const ModalHandler& dialog = WhenModal<TDetectForm>([&](TDetectForm& d) {
    auto* go = FindControl<QPushButton>(d, "GoButton");
    EXPECT_EQ(d.focusWidget(), go);
    QTest::keyClick(go, Qt::Key_Return);  // Enter presses Go
    chosen = d.SelectedIndex();
  });
  f.FormCreate();
  EXPECT_TRUE(dialog.Met());
  EXPECT_FALSE(f.TerminateRequested());
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(f.Board().DeviceIndex, 0);
  EXPECT_EQ(korvex_sim::Calls(0).lastSetCalText, ":1TO1:");
  EXPECT_EQ(beeps, 0);
}

// Go beeps and the dialog stays open on row 0, where the board belongs to the family but is not
// for this sample, and on row 1, where nothing is present; Esc is ignored. Only row 2, with id
// 0x8041, is accepted, and its calibration text is logged under Calls(2).
TEST_F(DeviceDialog, GoOnAnUnusableRowBeepsAndStaysOpen) {
  bench.boards[0].productId = 0x8150;  // family, but not for this utility
  bench.boards[2].present = true;
  bench.boards[2].productId = 0x8041;
  TMainForm& f = Create();
  WhenModal<TDetectForm>([&](TDetectForm& d) {
    auto* list = FindControl<QListWidget>(d, "DeviceList");
    auto* go = FindControl<QPushButton>(d, "GoButton");
    EXPECT_TRUE(list->item(0)->text().endsWith(" <not for this sample>"));
    Click(go);  // row 0 selected, unusable
    EXPECT_EQ(beeps, 1);
    ClickRow(list, 1);  // nothing at index 1
    Click(go);
    EXPECT_EQ(beeps, 2);
    QTest::keyClick(&d, Qt::Key_Escape);  // Esc does nothing
    EXPECT_TRUE(d.isVisible());
    ClickRow(list, 2);
    Click(go);
  });
  f.FormCreate();
  EXPECT_EQ(f.Board().DeviceIndex, 2);
  EXPECT_EQ(korvex_sim::Calls(2).lastSetCalText, ":1TO1:");
}

// Constructing the dialog leaves the list empty and queries no board; FormCreate fills all eight
// rows and makes row 0 current.
TEST_F(DeviceDialog, NothingIsAskedOfTheBoardLibraryBeforeItsCreationSequence) {
  korvex_sim::SetBench(bench);
  korvex_sim::ResetCalls();
  TDetectForm d;
  auto* list = FindControl<QListWidget>(d, "DeviceList");
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(korvex_sim::Calls(0).queryInfoCalls, 0);
  d.FormCreate();
  EXPECT_EQ(list->count(), 8);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_GT(korvex_sim::Calls(0).queryInfoCalls, 0);
}

// Detect rebuilds the rows from the changed bench, so board 3 now shows "3: TR-360" and the status
// turns into the prompt. The selection is lost, so Go only beeps and the dialog's result stays 0.
TEST_F(DeviceDialog, RedetectReplacesTheRowsAndLosesTheSelection) {
  bench.boards[0].present = false;
  korvex_sim::SetBench(bench);
  TDetectForm d;
  d.FormCreate();
  auto* list = FindControl<QListWidget>(d, "DeviceList");
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(FindControl<QPlainTextEdit>(d, "StatusMemo")
                  ->toPlainText()
                  .startsWith("No compatible devices found"));

  bench.boards[3].present = true;
  bench.boards[3].productId = 0x8040;
  bench.boards[3].name = "TR-360";
  korvex_sim::SetBench(bench);
  Click(FindControl<QPushButton>(d, "DetectButton"));
  ASSERT_EQ(list->count(), 8);
  EXPECT_EQ(list->item(3)->text(), "3: TR-360");
  EXPECT_EQ(FindControl<QPlainTextEdit>(d, "StatusMemo")->toPlainText(),
            "Select the device you want to work with and click Go.");
  EXPECT_TRUE(list->selectedItems().isEmpty());
  Click(FindControl<QPushButton>(d, "GoButton"));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(d.result(), 0);
}

// A '.' is appended only when the last character sorts after '.': 'y' and '/' get one, while '.'
// and ',' do not, and an empty text stays empty. The title is the file name up to its first '.',
// so "a.b.c" gives "a" and ".hidden" gives nothing.
TEST(ErrorBox, TextAndTitleRules) {
  EXPECT_EQ(ErrorBoxText("Cannot create file /x/y"), "Cannot create file /x/y.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("Odd,"), "Odd,");     // ',' comes before '.'
  EXPECT_EQ(ErrorBoxText("Path/"), "Path/.");  // '/' comes after '.'
  EXPECT_EQ(ErrorBoxText(""), "");
  // The first letter keeps its case; every letter after it is lower case.
  EXPECT_EQ(ProgramTitle("/usr/bin/systemcal"), "systemcal");
  EXPECT_EQ(ProgramTitle("/opt/SystemCal.exe"), "Systemcal");
  EXPECT_EQ(ProgramTitle("/opt/sYSTEMCAL"), "systemcal");
  EXPECT_EQ(ProgramTitle("a.b.c"), "a");
  EXPECT_EQ(ProgramTitle(".hidden"), "");
}

// Raise throws from its event handler; the application object catches the exception and records
// one error box, whose text gains the closing '.' and whose title is the program's title.
// Afterwards Next still moves to the Range page.
TEST_F(StartUp, UncaughtErrorShowsTheBoxAndTheProgramGoesOn) {
  TMainForm& f = Open();
  struct Raise : QObject {
    bool event(QEvent*) override { throw std::runtime_error("Something failed"); }
  } raise;
  // The event is queued here and only dispatched inside processEvents, where the throw happens.
  QCoreApplication::postEvent(&raise, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_EQ(errorBoxes[0].text, "Something failed.");
  EXPECT_EQ(errorBoxes[0].title, ProgramTitle(QCoreApplication::applicationFilePath()));
  // Still responding: the next event is handled as usual.
  Click(Button("NextButton"));
  EXPECT_EQ(f.CurrentPage(), Page::Range);
}

// The test runs only under a system locale with '.', because the wizard reads the separator again
// on LocaleChange. Setting ',' first and then seeing '.' shows that the new reading came from the
// system.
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
