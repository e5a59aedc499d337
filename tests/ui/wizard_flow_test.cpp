// The page flow and the live reading wired to the window: the wizard driven as a user would,
// with its buttons, its lists and the page control's own navigation.
#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "calib/cal_file.h"
#include "calib/coefficients.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

// Fixture with helpers that reach the window's widgets by object name through C<T>; each test
// opens the form, drives it as a user would, then reads the widgets and the coefficients back.
class WizardFlow : public WizardFlowTest {
 protected:
  // Whether this timer is active is how these tests tell whether the live reading runs on the
  // current page.
  QTimer* AcqTime() const { return C<QTimer>("AcqTime"); }
  QTabWidget* MainPages() const { return C<QTabWidget>("MainPages"); }
  // The QTabBar child that the page control owns; its tabs are 1×1 pixels, yet clicks and arrow
  // keys on it still change the page.
  QTabBar* TinyTabs() const { return MainPages()->findChild<QTabBar*>(); }
  // Ctrl+Tab is QTabWidget's own next-page key, and with Shift it goes to the previous page; it
  // acts only while the page control has focus, which is why callers call setFocus first.
  void CtrlTab(Qt::KeyboardModifiers extra = Qt::NoModifier) {
    QTest::keyClick(MainPages(), Qt::Key_Tab, Qt::ControlModifier | extra);
  }
  void ClickTinyTab(Page page) {
    QTest::mouseClick(TinyTabs(), Qt::LeftButton, {},
                      TinyTabs()->tabRect(static_cast<int>(page)).center());
  }
};

TEST_F(WizardFlow, ButtonsAndCaptionsAlongTheWay) {
  TMainForm& f = Open();
  // The expected texts are set up front; the loop then steps through every page and checks both
  // buttons on each one.
  Edit("OffsetExpectedEdit")->setText("-9.5");
  Edit("GainExpectedEdit")->setText("9.5");
  const Page expected[] = {Page::Range, Page::Offset, Page::Gain, Page::Confirm, Page::Save};
  korvex_sim::SetInputVolts(-9.5);
  for (Page page : expected) {
    // The input switches to 9.5 V just before the step onto Gain, so the Gain page reads the gain
    // point; the offset is taken from the text already shown in the Offset field.
    if (page == Page::Gain) korvex_sim::SetInputVolts(9.5);
    Next();
    ASSERT_EQ(f.CurrentPage(), page);
    EXPECT_EQ(MainPages()->currentIndex(), static_cast<int>(page));
    EXPECT_TRUE(Button("PrevButton")->isEnabled());
    EXPECT_EQ(Button("NextButton")->text(), page == Page::Save ? "Fi&nish" : "&Next");
  }
  Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Confirm);
  EXPECT_EQ(Button("NextButton")->text(), "&Next");
  // Four steps back from Confirm pass Gain, Offset and Range, and end on Overview, the only page
  // where Prev is disabled.
  for (int i = 0; i < 4; ++i) Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Overview);
  EXPECT_FALSE(Button("PrevButton")->isEnabled());
}

TEST_F(WizardFlow, TheRoadOfOneCalibration) {
  // Nonzero gain and offset errors move the coefficients away from identity, so the file check
  // below compares real values.
  bench.boards[0].gainError = 0.006;
  bench.boards[0].offsetError = -140;
  TMainForm& f = Open();
  Next();  // Range: "±10 Volts", single-ended already chosen
  Next();  // Offset: the raw reading starts
  ASSERT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(AcqTime()->isActive());
  Apply(-9.5);
  Type(Edit("OffsetExpectedEdit"), "-9.5");
  // The observed text is captured before Next, because leaving the page computes the offset from
  // this same text; feeding ComputeOffset the same strings makes exact equality hold.
  const std::string offsetShown = Edit("OffsetObservedEdit")->text().toStdString();
  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Gain);
  const double offset = calib::ComputeOffset(f.Calibration().Range(), "-9.5", offsetShown);
  EXPECT_EQ(Coefficients().CalOffset, offset);

  Apply(9.5);
  Type(Edit("GainExpectedEdit"), "9.5");
  const std::string gainShown = Edit("GainObservedEdit")->text().toStdString();
  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Confirm);
  // The gain is computed from the stored offset, so both points must come from the same run for
  // EXPECT_EQ to hold.
  const double gain = calib::ComputeGain(f.Calibration().Range(), offset, "9.5", gainShown);
  EXPECT_EQ(Coefficients().CalGain, gain);
  // The corrected reading of the gain point is the typed value, to the display's precision.
  EXPECT_NEAR(calib::ParseNumber(Edit("ConfirmObservedEdit")->text().toStdString()).value(), 9.5,
              0.0007);

  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Save);
  // The file name contains a space.
  const QString path = Scratch("board 0 calibration");
  Edit("CalFileEdit")->setText(path);
  Next();  // Finish
  EXPECT_TRUE(errorBoxes.empty());
  EXPECT_FALSE(f.isVisible()) << "Finish ends the program";

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), static_cast<qsizetype>(calib::kCalFileBytes));
  // The expected table is rebuilt from the same two coefficients; each entry is stored in the file
  // as two bytes, low byte first.
  calib::CalTable table{};
  calib::FormCalTable({offset, gain}, table);
  for (std::size_t i = 0; i < calib::kCalTableSize; ++i) {
    // For example, bytes 0x34 then 0x12 give entry 0x1234.
    const auto entry =
        static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    ASSERT_EQ(entry, table[i]) << "entry " << i;
  }
}

TEST_F(WizardFlow, OffsetThatCannotBeReadSendsTheUserBack) {
  TMainForm& f = Open();
  GoTo(Page::Offset);
  // An empty expected text cannot be parsed, so leaving the page fails: the page stays, the timer
  // keeps running and no offset is stored.
  Type(Edit("OffsetExpectedEdit"), "");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(AcqTime()->isActive()) << "the reading keeps updating";
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));

  // A reading that shows an error text sends the user back too.
  Type(Edit("OffsetExpectedEdit"), "-9.5");
  // The injected code 7 shows up in the observed field as "Error 7"; calling the tick slot
  // directly, rather than waiting for the timer, keeps the test independent of timing.
  korvex_sim::InjectFault(0, korvex_sim::Operation::GetScan, 7, -1);
  f.AcqTimeTimer();
  EXPECT_EQ(Edit("OffsetObservedEdit")->text(), "Error 7");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  // A refused Next leaves the error text in place instead of clearing the field.
  EXPECT_EQ(Edit("OffsetObservedEdit")->text(), "Error 7");

  // Recovered: the next tick shows a number again and Next goes on.
  korvex_sim::ClearFaults(0);
  f.AcqTimeTimer();
  EXPECT_NE(Edit("OffsetObservedEdit")->text(), "Error 7");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
}

TEST_F(WizardFlow, CommaSeparatorRefusesTheInitialPointText) {
  TMainForm& f = Open();
  // The separator is set after the form has opened, so the prefilled "0.0" stays in the field and
  // is refused when the page is left.
  calib::SetDecimalSeparator(',');
  GoTo(Page::Offset);
  Next();  // "0.0" is not a number with ","
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  Type(Edit("OffsetExpectedEdit"), "0,0");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
}

TEST_F(WizardFlow, ZeroDivisorOnTheGainPageReturnsToGain) {
  // The raw reading sticks at count 0; on the unipolar range chosen below, that reads exactly 0 V.
  bench.boards[0].stuckCount = 0;
  TMainForm& f = Open();
  GoTo(Page::Range);
  ClickRow(RangeList(), 0);  // unipolar 0-10 V
  GoTo(Page::Offset);
  Type(Edit("OffsetExpectedEdit"), "0");
  f.AcqTimeTimer();
  // Expected 0 with observed 0.00000 gives an offset of exactly 0.0, which sets up the zero
  // divisor for the gain step.
  ASSERT_EQ(Edit("OffsetObservedEdit")->text(), "0.00000");
  Next();  // offset exactly 0
  ASSERT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_EQ(Coefficients().CalOffset, 0.0);
  Type(Edit("GainExpectedEdit"), "9.75");
  Next();  // raw 0 + offset 0: the divisor is zero
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalGain));
  // The failed gain step keeps the measured offset.
  EXPECT_EQ(Coefficients().CalOffset, 0.0);
}

TEST_F(WizardFlow, RangeChangeAfterMeasuringForcesBothPointsAgain) {
  TMainForm& f = Open();
  GoTo(Page::Confirm);  // "0.0" typed for both points; readings near 0 V
  ASSERT_EQ(f.CurrentPage(), Page::Confirm);
  while (f.CurrentPage() != Page::Range) Prev();
  // Row 3 is sent at once: byte 0 of the configuration block is the row index in single-ended
  // mode.
  ClickRow(RangeList(), 3);
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalGain));
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 3);
  // Ctrl+Tab straight to Gain and Confirm still sends the user back to measure.
  MainPages()->setFocus();
  CtrlTab();  // Offset
  // Leaving Offset measures it with the prefilled expected text.
  CtrlTab();  // Gain, offset measured
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
  Type(Edit("GainExpectedEdit"), "");
  CtrlTab();  // Confirm, needs the gain
  // Ctrl+Tab toward Confirm is refused because the gain's expected text is empty.
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
}

TEST_F(WizardFlow, ConfirmToGainKeepsTheOffsetAndReadsIntoTheGainField) {
  TMainForm& f = Open();
  GoTo(Page::Confirm);
  ASSERT_EQ(f.CurrentPage(), Page::Confirm);
  // Going back from Confirm clears the gain but keeps this offset.
  const double offset = Coefficients().CalOffset;
  Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_EQ(Coefficients().CalOffset, offset);
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalGain));
  // Marker texts show which field a tick writes: it writes only the Gain field, and Confirm's old
  // text stays.
  Edit("GainObservedEdit")->setText("stale");
  Edit("ConfirmObservedEdit")->setText("kept");
  f.AcqTimeTimer();
  EXPECT_NE(Edit("GainObservedEdit")->text(), "stale");
  EXPECT_EQ(Edit("ConfirmObservedEdit")->text(), "kept");
}

TEST_F(WizardFlow, SaveToConfirmRestoresNextAndReadsAtOnce) {
  TMainForm& f = Open();
  GoTo(Page::Save);
  // On Save the timer keeps running and writes into the Confirm field, which is not shown.
  EXPECT_TRUE(AcqTime()->isActive()) << "the timer runs on into the hidden Confirm field";
  Edit("ConfirmObservedEdit")->setText("stale");
  f.AcqTimeTimer();
  EXPECT_NE(Edit("ConfirmObservedEdit")->text(), "stale");
  // The marker is reset so that a changed text after Prev must come from the step back itself,
  // which reads at once.
  Edit("ConfirmObservedEdit")->setText("stale");
  Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Confirm);
  EXPECT_EQ(Button("NextButton")->text(), "&Next");
  EXPECT_NE(Edit("ConfirmObservedEdit")->text(), "stale");
}

TEST_F(WizardFlow, CancelOnTheOffsetPageStopsAndWritesNothing) {
  TMainForm& f = Open();
  GoTo(Page::Offset);
  ASSERT_TRUE(AcqTime()->isActive());
  Click(Button("CancelBtn"));
  EXPECT_FALSE(AcqTime()->isActive());
  EXPECT_FALSE(f.isVisible());
  // Scratch("") is the scratch folder itself; cancelling leaves no file in it.
  EXPECT_TRUE(QDir(Scratch("")).entryList(QDir::Files).isEmpty());
  // The board's loaded calibration stays identity, so nothing measured reached the board.
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
}

TEST_F(WizardFlow, CtrlShiftTabFromTheOverviewReachesSaveAndFinishRefuses) {
  TMainForm& f = Open();
  MainPages()->setFocus();
  // From the first page, Ctrl+Shift+Tab wraps back to the last page, Save, with neither point
  // measured.
  CtrlTab(Qt::ShiftModifier);
  ASSERT_EQ(f.CurrentPage(), Page::Save);
  EXPECT_TRUE(Button("PrevButton")->isEnabled());
  EXPECT_EQ(Button("NextButton")->text(), "Fi&nish");
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalGain));

  const QString path = Scratch("never.bin");
  Edit("CalFileEdit")->setText(path);
  Next();
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_TRUE(errorBoxes[0].text.contains("has not been measured"))
      << errorBoxes[0].text.toStdString();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.CurrentPage(), Page::Save);
  EXPECT_EQ(Button("NextButton")->text(), "Fi&nish");
  // Hidden files are listed too, so no leftover file beside the target goes unseen.
  EXPECT_TRUE(QDir(Scratch("")).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // Ctrl+Tab wraps forward from Save to the Overview.
  MainPages()->setFocus();
  CtrlTab();
  EXPECT_EQ(f.CurrentPage(), Page::Overview);
  EXPECT_FALSE(Button("PrevButton")->isEnabled());
  EXPECT_EQ(Button("NextButton")->text(), "&Next");
}

TEST_F(WizardFlow, TinyTabsAndArrowKeysAreStepsToo) {
  TMainForm& f = Open();
  ASSERT_NE(TinyTabs(), nullptr);
  // Tab rects are 1×1, so clicks must land on tabRect(...).center().
  EXPECT_EQ(TinyTabs()->tabRect(2).size(), QSize(1, 1));
  ClickTinyTab(Page::Offset);
  ASSERT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(Button("PrevButton")->isEnabled()) << "the Overview's leave step ran";
  EXPECT_TRUE(AcqTime()->isActive()) << "the Offset page's enter step ran";
  TinyTabs()->setFocus();
  // Right arrow on the focused tab bar moves one page forward, running Offset's leave step, which
  // measures the offset.
  QTest::keyClick(TinyTabs(), Qt::Key_Right);
  ASSERT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_FALSE(calib::IsNotSet(Coefficients().CalOffset)) << "leaving Offset measured it";
  QTest::keyClick(TinyTabs(), Qt::Key_Left);
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  // Stepping back onto Offset discards the offset measured before.
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));
}

TEST_F(WizardFlow, ASendBackByThePageControlShowsThePageItLandsOn) {
  TMainForm& f = Open();
  // Gain's enter step sends the user back to Offset; the page control must then show the page it
  // lands on, not the clicked one.
  ClickTinyTab(Page::Confirm);  // nothing measured: Gain sends on to Offset
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_EQ(MainPages()->currentIndex(), static_cast<int>(Page::Offset));
  EXPECT_TRUE(AcqTime()->isActive());
}

TEST_F(WizardFlow, PageControlNavigationWorksWhileNextIsDisabled) {
  // Without calibration support Next starts disabled, yet Ctrl+Tab still moves through the pages.
  bench.boards[0].calSupport = false;
  TMainForm& f = Open();
  ASSERT_FALSE(Button("NextButton")->isEnabled());
  MainPages()->setFocus();
  CtrlTab();
  EXPECT_EQ(f.CurrentPage(), Page::Range);
  EXPECT_TRUE(Button("PrevButton")->isEnabled());
}

TEST_F(WizardFlow, FinishThatCannotCreateTheFileKeepsTheWizardAsItWas) {
  answerYes = true;  // the prefilled points are asked about first
  TMainForm& f = Open();
  GoTo(Page::Save);
  ASSERT_EQ(f.CurrentPage(), Page::Save);
  const calib::Coefficients before = Coefficients();
  // The parent folder does not exist, so creating the file fails.
  const QString bad = Scratch("missing-folder/cal.bin");
  Edit("CalFileEdit")->setText(bad);
  Next();
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_EQ(errorBoxes[0].text, "Cannot create file " + bad + ".");
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(Button("NextButton")->text(), "Fi&nish");
  EXPECT_EQ(Edit("CalFileEdit")->text(), bad);
  // A failed Finish leaves the coefficients, the path text and the Finish caption as they were.
  EXPECT_EQ(Coefficients().CalOffset, before.CalOffset);
  EXPECT_EQ(Coefficients().CalGain, before.CalGain);

  // The cause removed, Finish works.
  Edit("CalFileEdit")->setText(Scratch("cal.bin"));
  // With a writable path the same Finish writes the whole file and closes the window.
  Next();
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(QFileInfo(Scratch("cal.bin")).size(), static_cast<qint64>(calib::kCalFileBytes));
}

TEST_F(WizardFlow, ReadingFollowsThePagesAndTheFieldsKeepTheirLastText) {
  // Count 32768 reads 0.00000 on ±10 V, the midpoint of the bipolar range.
  bench.boards[0].stuckCount = 32768;
  TMainForm& f = Open();
  GoTo(Page::Offset);
  EXPECT_EQ(Edit("OffsetObservedEdit")->text(), "0.00000") << "one reading at once";
  Type(Edit("OffsetExpectedEdit"), "0.5");
  // At 3276.8 counts per volt on ±10 V, 0.5 × 3276.8 = 1638.4.
  Next();  // an offset of 0.5 V: 1638.4 counts
  ASSERT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_TRUE(AcqTime()->isActive());
  // The raw 0 V reading, corrected by the 0.5 V offset, shows 0.50000 as soon as Gain is entered.
  EXPECT_EQ(Edit("GainObservedEdit")->text(), "0.50000") << "offset-corrected at once";
  EXPECT_EQ(Edit("OffsetObservedEdit")->text(), "0.00000") << "keeps its last text";
}

// The window's timer follows the flow: leaving a measurement page for one without a reading
// stops it, and entering one starts it again.
TEST_F(WizardFlow, TheTimerRunsExactlyOnTheMeasurementPagesAndAfter) {
  // Each case is one step and records the page it should land on and whether the timer should then
  // run.
  struct Case {
    const char* what;
    bool next;  ///< Next, else Previous
    Page landed;
    bool running;
  };
  const Case cases[] = {
      {"Range to Offset", true, Page::Offset, true},
      {"Offset back to Range", false, Page::Range, false},
      {"Range to Offset again", true, Page::Offset, true},
      {"Offset to Gain", true, Page::Gain, true},
      {"Gain back to Offset", false, Page::Offset, true},
      {"Offset back to Range again", false, Page::Range, false},
      {"Range back to the Overview", false, Page::Overview, false},
  };
  TMainForm& f = Open();
  GoTo(Page::Range);
  ASSERT_FALSE(AcqTime()->isActive());
  for (const Case& c : cases) {
    // Gives the offset point an expected text just before the step that measures it.
    if (c.landed == Page::Gain) Type(Edit("OffsetExpectedEdit"), "-9.5");
    c.next ? Next() : Prev();
    EXPECT_EQ(f.CurrentPage(), c.landed) << c.what;
    EXPECT_EQ(AcqTime()->isActive(), c.running) << c.what;
  }
}

TEST_F(WizardFlow, ConfirmWithTheOffsetGoneShowsNan) {
  TMainForm& f = Open();
  GoTo(Page::Confirm);         // both points measured
  // Jumping back to Offset discards the offset and keeps the gain.
  ClickTinyTab(Page::Offset);  // the offset is discarded, the gain stays
  Type(Edit("OffsetExpectedEdit"), "");
  ClickTinyTab(Page::Confirm);  // leaving Offset cannot measure it
  ASSERT_EQ(f.CurrentPage(), Page::Confirm);
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));
  // With the gain but no offset, the corrected reading cannot be formed and the field shows "NAN".
  EXPECT_EQ(Edit("ConfirmObservedEdit")->text(), "NAN");
}

TEST_F(WizardFlow, TimerTicksReachTheField) {
  Open();
  GoTo(Page::Offset);
  Edit("OffsetObservedEdit")->setText("waiting");
  // Uses the real timer: qWaitFor processes events for up to 2000 ms until a tick has rewritten
  // the field.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Edit("OffsetObservedEdit")->text() != "waiting"; }, 2000));
}

TEST_F(WizardFlow, DifferentialInputReconfiguresAtOnceAndKeepsTheCalibration) {
  TMainForm& f = Open();
  GoTo(Page::Confirm);
  while (f.CurrentPage() != Page::Range) Prev();  // both points measured again on the way
  const calib::Coefficients measured = Coefficients();
  ASSERT_FALSE(calib::IsNotSet(measured.CalOffset));
  ASSERT_FALSE(calib::IsNotSet(measured.CalGain));
  const calib::RangeParams range = f.Calibration().Range();
  // The count of configuration blocks sent is taken before the click, so exactly one new block can
  // be checked.
  const int sent = korvex_sim::Calls(0).setConfigCalls;
  Click(Radio("DifRadio"));
  // Byte 0 adds 8 in differential mode: row 1 gives 9, and single-ended mode later gives 1 again.
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 9);
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[19], 40);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, sent + 1);
  EXPECT_EQ(Coefficients().CalOffset, measured.CalOffset);
  EXPECT_EQ(Coefficients().CalGain, measured.CalGain);
  // Switching the input mode keeps the measured coefficients and the range's counts per volt.
  EXPECT_EQ(f.Calibration().Range().CountsPerVolt, range.CountsPerVolt);
  // Clicking the radio that is already checked sends no block.
  Click(Radio("DifRadio"));  // already checked: nothing
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, sent + 1);
  Click(Radio("SERadio"));
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 1);
}

TEST_F(WizardFlow, RangeChosenWithTheKeyboard) {
  TMainForm& f = Open();
  GoTo(Page::Range);
  RangeList()->setFocus();
  // Down moves the list from row 1 to row 2, which sends the new code at once and updates the
  // offset target and both instruction labels.
  QTest::keyClick(RangeList(), Qt::Key_Down);  // from "±10 Volts" to "0-5 Volts"
  EXPECT_EQ(RangeList()->currentRow(), 2);
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 2);
  EXPECT_EQ(f.Calibration().OffsetTarget(), "0.13");
  EXPECT_TRUE(C<QLabel>("OffsetInstructionsLabel")->text().contains("~0.13 volt"));
  EXPECT_TRUE(C<QLabel>("GainInstructionsLabel")->text().contains("~4.88 volt"));
}

TEST_F(WizardFlow, NothingSelectedKeepsTheRangeAndSendsIndexZeroWithTheMode) {
  TMainForm& f = Open();
  GoTo(Page::Range);
  // Ctrl+click on the selected row clears the selection; SelectRange(-1) then keeps the ±10 V
  // range, at 3276.8 counts per volt.
  ClickRow(RangeList(), 1, Qt::ControlModifier);  // Ctrl+click clears the selection
  ASSERT_TRUE(RangeList()->selectedItems().isEmpty());
  EXPECT_EQ(f.Calibration().Range().CountsPerVolt, 3276.8) << "SelectRange(-1) changes nothing";
  Click(Radio("DifRadio"));
  // With nothing selected, the radio click sends row 0's code plus 8 for differential, giving 8.
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 8) << "range code from index 0, differential";
}

}  // namespace
}  // namespace ui::testing
