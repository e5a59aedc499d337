// The page flow, the live reading and the Save page: the wizard driven as a user would.
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "calib/cal_file.h"
#include "calib/coefficients.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

class PageFlow : public WizardTest {
 protected:
  // Next and Prev click the buttons, so every page's leave and enter steps run as they do for a
  // user.
  void Next() { Click(form->NextButton); }
  void Prev() { Click(form->PrevButton); }
  void Type(QLineEdit* edit, const QString& text) {
    // The edit is cleared and then filled key by key, so it sees the same key events as typing;
    // text "" leaves it empty.
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // Applies `volts` on the bench and lets one tick of the live reading show it.
  void Apply(double volts) {
    korvex_sim::SetInputVolts(volts);
    // Calling the timer's handler directly gives exactly one tick without waiting for the real
    // timer.
    form->AcqTimeTimer();
  }
  void StuckAt(std::uint16_t count) {
    bench.boards[0].stuckCount = count;
    korvex_sim::SetBench(bench);
  }
  void GoTo(Page page) {
    while (form->CurrentPage() < page) Next();
  }
};

TEST_F(PageFlow, ButtonsAndCaptionsAlongTheWay) {
  TMainForm& f = Open();
  f.OffsetExpectedEdit->setText("-9.5");
  // Both expected points are filled in beforehand so every Next along the road can compute its
  // point.
  f.GainExpectedEdit->setText("9.5");
  const Page expected[] = {Page::Range, Page::Offset, Page::Gain, Page::Confirm, Page::Save};
  korvex_sim::SetInputVolts(-9.5);
  for (Page page : expected) {
    if (page == Page::Gain) korvex_sim::SetInputVolts(9.5);
    Next();
    ASSERT_EQ(f.CurrentPage(), page);
    EXPECT_EQ(f.MainPages->currentIndex(), static_cast<int>(page));
    EXPECT_TRUE(f.PrevButton->isEnabled());
    // The "&" marks the letter N; on Save the caption becomes Finish and keeps N as its letter.
    EXPECT_EQ(f.NextButton->text(), page == Page::Save ? "Fi&nish" : "&Next");
  }
  Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Confirm);
  EXPECT_EQ(f.NextButton->text(), "&Next");
  // Four steps back from Confirm go through Gain, Offset and Range to the Overview.
  for (int i = 0; i < 4; ++i) Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Overview);
  EXPECT_FALSE(f.PrevButton->isEnabled());
}

TEST_F(PageFlow, TheRoadOfOneCalibration) {
  // A board with gain and offset errors makes the computed coefficients differ from an identity
  // calibration.
  bench.boards[0].gainError = 0.006;
  bench.boards[0].offsetError = -140;
  TMainForm& f = Open();
  Next();  // Range: "±10 Volts", single-ended already chosen
  Next();  // Offset: the raw reading starts
  ASSERT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(f.AcqTime->isActive());
  Apply(-9.5);
  Type(f.OffsetExpectedEdit, "-9.5");
  // The offset is computed from the observed text exactly as shown, so the test recomputes it from
  // that same text and expects an exact match.
  const std::string offsetShown = f.OffsetObservedEdit->text().toStdString();
  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Gain);
  const double offset = calib::ComputeOffset(f.cal.Range(), "-9.5", offsetShown);
  EXPECT_EQ(f.cal.coefficients.CalOffset, offset);

  Apply(9.5);
  Type(f.GainExpectedEdit, "9.5");
  const std::string gainShown = f.GainObservedEdit->text().toStdString();
  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Confirm);
  const double gain = calib::ComputeGain(f.cal.Range(), offset, "9.5", gainShown);
  EXPECT_EQ(f.cal.coefficients.CalGain, gain);
  // The corrected reading of the gain point is the typed value, to the display's precision.
  EXPECT_NEAR(calib::ParseNumber(f.ConfirmObservedEdit->text().toStdString()).value(), 9.5, 0.0007);

  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Save);
  const QString path = Scratch("board 0 calibration");
  f.CalFileEdit->setText(path);
  Next();  // Finish
  EXPECT_TRUE(errorBoxes.empty());
  EXPECT_FALSE(f.isVisible()) << "Finish ends the program";

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The file must be exactly kCalFileBytes long. Each table entry is stored as two bytes, low byte
  // first.
  ASSERT_EQ(bytes.size(), static_cast<qsizetype>(calib::kCalFileBytes));
  calib::CalTable table{};
  // The expected table is built from the same two coefficients by the library's own function.
  calib::FormCalTable({offset, gain}, table);
  for (std::size_t i = 0; i < calib::kCalTableSize; ++i) {
    const auto entry =
        static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    ASSERT_EQ(entry, table[i]) << "entry " << i;
  }
}

TEST_F(PageFlow, OffsetThatCannotBeReadSendsTheUserBack) {
  TMainForm& f = Open();
  GoTo(Page::Offset);
  Type(f.OffsetExpectedEdit, "");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(f.AcqTime->isActive()) << "the reading keeps updating";
  // An empty expected value keeps the user on Offset, the timer still running and the offset not
  // set.
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalOffset));

  // A reading that shows an error text sends the user back too.
  Type(f.OffsetExpectedEdit, "-9.5");
  // The error number given to the fault shows up in the field as "Error 7".
  korvex_sim::InjectFault(0, korvex_sim::Operation::GetScan, 7, -1);
  f.AcqTimeTimer();
  EXPECT_EQ(f.OffsetObservedEdit->text(), "Error 7");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_EQ(f.OffsetObservedEdit->text(), "Error 7");

  // Recovered: the next tick shows a number again and Next goes on.
  korvex_sim::ClearFaults(0);
  f.AcqTimeTimer();
  EXPECT_NE(f.OffsetObservedEdit->text(), "Error 7");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
}

TEST_F(PageFlow, CommaSeparatorRefusesTheInitialPointText) {
  TMainForm& f = Open();
  // The separator is switched before the Offset page is reached, so the field's initial "0.0" no
  // longer parses.
  calib::SetDecimalSeparator(',');
  GoTo(Page::Offset);
  Next();  // "0.0" is not a number with ","
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  Type(f.OffsetExpectedEdit, "0,0");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
}

TEST_F(PageFlow, ZeroDivisorOnTheGainPageReturnsToGain) {
  bench.boards[0].stuckCount = 0;
  TMainForm& f = Open();
  // Row 0 is the unipolar 0–10 V range. With a stuck raw count of 0 the reading is exactly
  // 0.00000.
  f.RangeList->setCurrentRow(0);  // unipolar 0-10 V, as the user picks it
  GoTo(Page::Offset);
  Type(f.OffsetExpectedEdit, "0");
  f.AcqTimeTimer();
  ASSERT_EQ(f.OffsetObservedEdit->text(), "0.00000");
  Next();  // offset exactly 0
  ASSERT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_EQ(f.cal.coefficients.CalOffset, 0.0);
  Type(f.GainExpectedEdit, "9.75");
  Next();  // raw 0 + offset 0: the divisor is zero
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalGain));
  EXPECT_EQ(f.cal.coefficients.CalOffset, 0.0);
}

TEST_F(PageFlow, RangeChangeAfterMeasuringForcesBothPointsAgain) {
  TMainForm& f = Open();
  GoTo(Page::Confirm);  // "0.0" typed for both points; readings near 0 V
  ASSERT_EQ(f.CurrentPage(), Page::Confirm);
  while (f.CurrentPage() != Page::Range) Prev();
  f.RangeList->setCurrentRow(3);
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalOffset));
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalGain));
  // The configuration sent to board 0 follows the newly chosen row 3.
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 3);
  // Ctrl+Tab straight to Gain and Confirm still sends the user back to measure.
  f.MainPages->setFocus();
  QTest::keyClick(f.MainPages, Qt::Key_Tab, Qt::ControlModifier);  // Offset
  QTest::keyClick(f.MainPages, Qt::Key_Tab, Qt::ControlModifier);  // Gain, offset measured
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
  Type(f.GainExpectedEdit, "");
  QTest::keyClick(f.MainPages, Qt::Key_Tab, Qt::ControlModifier);  // Confirm, needs the gain
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
}

TEST_F(PageFlow, ConfirmToGainKeepsTheOffset) {
  TMainForm& f = Open();
  GoTo(Page::Confirm);
  ASSERT_EQ(f.CurrentPage(), Page::Confirm);
  const double offset = f.cal.coefficients.CalOffset;
  Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
  // Going back from Confirm drops only the gain; the offset is kept, and the live reading moves to
  // the Gain field.
  EXPECT_EQ(f.cal.coefficients.CalOffset, offset);
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalGain));
  EXPECT_EQ(f.ReadingEdit, f.GainObservedEdit);
}

TEST_F(PageFlow, SaveToConfirmRestoresNextAndReadsAtOnce) {
  TMainForm& f = Open();
  GoTo(Page::Save);
  // After Save is entered, ticks keep writing to the Confirm field even though its page is hidden.
  EXPECT_TRUE(f.AcqTime->isActive()) << "the timer runs on into the hidden Confirm field";
  EXPECT_EQ(f.ReadingEdit, f.ConfirmObservedEdit);
  f.ConfirmObservedEdit->setText("stale");
  Prev();
  EXPECT_EQ(f.CurrentPage(), Page::Confirm);
  EXPECT_EQ(f.NextButton->text(), "&Next");
  // Entering Confirm takes a reading at once, so "stale" is replaced without waiting for a tick.
  EXPECT_NE(f.ConfirmObservedEdit->text(), "stale");
}

TEST_F(PageFlow, CancelOnTheOffsetPageStopsAndWritesNothing) {
  TMainForm& f = Open();
  GoTo(Page::Offset);
  ASSERT_TRUE(f.AcqTime->isActive());
  Click(f.CancelBtn);
  EXPECT_FALSE(f.AcqTime->isActive());
  EXPECT_FALSE(f.isVisible());
  // Nothing is written to the scratch folder, and board 0 keeps its identity calibration.
  EXPECT_TRUE(QDir(Scratch("")).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
}

TEST_F(PageFlow, EscapePressesCancelUnlessAMemoHasTheFocus) {
  TMainForm& f = Open();
  GoTo(Page::Range);
  f.RangeInstructionsMemo->setFocus();
  QTest::keyClick(f.RangeInstructionsMemo, Qt::Key_Escape);
  EXPECT_TRUE(f.isVisible());
  f.RangeList->setFocus();
  QTest::keyClick(f.RangeList, Qt::Key_Escape);
  EXPECT_FALSE(f.isVisible());
}

TEST_F(PageFlow, EnterPressesNextFromAnEditField) {
  TMainForm& f = Open();
  GoTo(Page::Offset);
  f.OffsetExpectedEdit->setFocus();
  QTest::keyClick(f.OffsetExpectedEdit, Qt::Key_Return);
  EXPECT_EQ(f.CurrentPage(), Page::Gain);
}

TEST_F(PageFlow, CtrlShiftTabFromTheOverviewReachesSaveAndFinishRefuses) {
  TMainForm& f = Open();
  f.MainPages->setFocus();
  // Ctrl+Shift+Tab wraps backwards from the first page to the last, skipping the measuring pages.
  QTest::keyClick(f.MainPages, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(f.CurrentPage(), Page::Save);
  EXPECT_TRUE(f.PrevButton->isEnabled());
  EXPECT_EQ(f.NextButton->text(), "Fi&nish");
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalOffset));
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalGain));

  const QString path = Scratch("never.bin");
  f.CalFileEdit->setText(path);
  Click(f.NextButton);
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_TRUE(errorBoxes[0].text.contains("has not been measured"))
      << errorBoxes[0].text.toStdString();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.CurrentPage(), Page::Save);
  EXPECT_EQ(f.NextButton->text(), "Fi&nish");
  // QDir::Hidden is included in the listing, so not even a hidden file may have been left behind.
  EXPECT_TRUE(QDir(Scratch("")).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // Ctrl+Tab wraps forward from Save to the Overview.
  QTest::keyClick(f.MainPages, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(f.CurrentPage(), Page::Overview);
  EXPECT_FALSE(f.PrevButton->isEnabled());
  EXPECT_EQ(f.NextButton->text(), "&Next");
}

TEST_F(PageFlow, TinyTabsAndArrowKeysAreStepsToo) {
  TMainForm& f = Open();
  auto* bar = f.MainPages->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  // The tabs are 1×1 pixel, so they can only be clicked on purpose. Tab 2 is Offset, counting
  // Overview as 0 and Range as 1.
  EXPECT_EQ(bar->tabRect(2).size(), QSize(1, 1));
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
  ASSERT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(f.PrevButton->isEnabled()) << "the Overview's leave step ran";
  EXPECT_TRUE(f.AcqTime->isActive()) << "the Offset page's enter step ran";
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Right);
  ASSERT_EQ(f.CurrentPage(), Page::Gain);
  EXPECT_FALSE(calib::IsNotSet(f.cal.coefficients.CalOffset)) << "leaving Offset measured it";
  // Left steps back from Gain to Offset and clears the offset again, just as Previous does.
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(calib::IsNotSet(f.cal.coefficients.CalOffset));
}

TEST_F(PageFlow, PageControlNavigationWorksWhileNextIsDisabled) {
  bench.boards[0].calSupport = false;
  TMainForm& f = Open();
  // Without cal support Next starts disabled, yet Ctrl+Tab still moves on and runs the Overview's
  // leave step.
  ASSERT_FALSE(f.NextButton->isEnabled());
  f.MainPages->setFocus();
  QTest::keyClick(f.MainPages, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(f.CurrentPage(), Page::Range);
  EXPECT_TRUE(f.PrevButton->isEnabled());
}

TEST_F(PageFlow, FinishThatCannotCreateTheFileKeepsTheWizardAsItWas) {
  TMainForm& f = Open();
  GoTo(Page::Save);
  ASSERT_EQ(f.CurrentPage(), Page::Save);
  const calib::Coefficients before = f.cal.coefficients;
  // The folder does not exist, so the file cannot be created. Coefficients, caption and path must
  // all stay as they were.
  const QString bad = Scratch("missing-folder/cal.bin");
  f.CalFileEdit->setText(bad);
  Click(f.NextButton);
  ASSERT_EQ(errorBoxes.size(), 1u);
  EXPECT_EQ(errorBoxes[0].text, "Cannot create file " + bad + ".");
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.NextButton->text(), "Fi&nish");
  EXPECT_EQ(f.CalFileEdit->text(), bad);
  EXPECT_EQ(f.cal.coefficients.CalOffset, before.CalOffset);
  EXPECT_EQ(f.cal.coefficients.CalGain, before.CalGain);

  // The cause removed, Finish works.
  f.CalFileEdit->setText(Scratch("cal.bin"));
  Click(f.NextButton);
  EXPECT_FALSE(f.isVisible());
  // A valid path then finishes and writes a file of exactly kCalFileBytes.
  EXPECT_EQ(QFileInfo(Scratch("cal.bin")).size(), static_cast<qint64>(calib::kCalFileBytes));
}

struct ReadingCase {
  // range is a RangeList row. page picks the field that shows the reading. raw is the board's
  // stuck count. calOffset is set with a gain of 1.0. shown is the expected text.
  int range;
  Page page;
  std::uint16_t raw;
  double calOffset;
  const char* shown;
};

class LiveReading : public PageFlow, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(LiveReading, ShowsTheStageInVoltsWithFiveDecimals) {
  const ReadingCase& c = GetParam();
  bench.boards[0].stuckCount = c.raw;
  TMainForm& f = Open();
  f.RangeList->setCurrentRow(c.range);
  f.cal.coefficients = {c.calOffset, 1.0};
  QLineEdit* field = c.page == Page::Gain ? f.GainObservedEdit : f.OffsetObservedEdit;
  // ReadingEdit decides which field a tick writes to, so the case's field is pointed at directly.
  f.ReadingEdit = field;
  f.AcqTimeTimer();
  EXPECT_EQ(field->text(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Examples, LiveReading,
                         ::testing::Values(ReadingCase{1, Page::Offset, 32768, 0, "0.00000"},
                                           ReadingCase{1, Page::Offset, 0, 0, "-10.00000"},
                                           ReadingCase{0, Page::Offset, 65535, 0, "9.99985"},
                                           ReadingCase{0, Page::Gain, 1000, 65.536, "0.16259"}));

TEST_F(PageFlow, ReadingFollowsThePagesAndTheFieldsKeepTheirLastText) {
  TMainForm& f = Open();
  GoTo(Page::Offset);
  EXPECT_EQ(f.ReadingEdit, f.OffsetObservedEdit);
  // Entering Offset shows a reading at once, before any tick.
  EXPECT_EQ(f.OffsetObservedEdit->text(), "0.00000") << "one reading at once";
  Apply(-9.5);
  const QString last = f.OffsetObservedEdit->text();
  Next();
  EXPECT_EQ(f.ReadingEdit, f.GainObservedEdit);
  EXPECT_TRUE(f.AcqTime->isActive());
  Apply(2.0);
  // After Next the ticks go to the Gain field, and the Offset field keeps the last text it showed.
  EXPECT_EQ(f.OffsetObservedEdit->text(), last);
}

TEST_F(PageFlow, ConfirmWithOffsetNotSetShowsNan) {
  TMainForm& f = Open();
  f.cal.coefficients = {calib::NotSet, 1.0};
  f.MainPages->setCurrentIndex(static_cast<int>(Page::Confirm));  // the tiny tab, clicked
  EXPECT_EQ(f.CurrentPage(), Page::Confirm);
  // A not-set offset reaches the Confirm field as the text "NAN".
  EXPECT_EQ(f.ConfirmObservedEdit->text(), "NAN");
}

TEST_F(PageFlow, TimerTicksReachTheField) {
  TMainForm& f = Open();
  GoTo(Page::Offset);
  f.OffsetObservedEdit->setText("waiting");
  // This waits for the real timer, up to 2 seconds, with no direct call of the handler.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.OffsetObservedEdit->text() != "waiting"; }, 2000));
}

TEST_F(PageFlow, DifferentialInputReconfiguresAtOnceAndKeepsTheCalibration) {
  TMainForm& f = Open();
  GoTo(Page::Range);
  f.cal.coefficients = {3.0, 1.01};
  const calib::RangeParams range = f.cal.Range();
  const int sent = korvex_sim::Calls(0).setConfigCalls;
  Click(f.DifRadio);
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 9);
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[19], 40);
  // Checking DifRadio sends exactly one new configuration and leaves the coefficients and the
  // range's counts per volt untouched.
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, sent + 1);
  EXPECT_EQ(f.cal.coefficients.CalOffset, 3.0);
  EXPECT_EQ(f.cal.coefficients.CalGain, 1.01);
  EXPECT_EQ(f.cal.Range().CountsPerVolt, range.CountsPerVolt);
  // Clicking a radio button that is already checked sends nothing more.
  Click(f.DifRadio);  // already checked: nothing
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, sent + 1);
  Click(f.SERadio);
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 1);
}

TEST_F(PageFlow, RangeListClickFromTheUserOnly) {
  TMainForm& f = Open();
  GoTo(Page::Range);
  f.RangeList->setFocus();
  QTest::keyClick(f.RangeList, Qt::Key_Down);  // to "0-5 Volts"? no: index 2
  // Down from the start-up row 1 moves to row 2, and choosing it updates the configuration, the
  // offset target and both instruction labels.
  EXPECT_EQ(f.RangeList->currentRow(), 2);
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 2);
  EXPECT_EQ(f.cal.OffsetTarget(), "0.13");
  EXPECT_TRUE(f.OffsetInstructionsLabel->text().contains("~0.13 volt"));
  EXPECT_TRUE(f.GainInstructionsLabel->text().contains("~4.88 volt"));
}

TEST_F(PageFlow, BrowseProposesTheNameAndCancelLeavesTheField) {
  TMainForm& f = Open();
  GoTo(Page::Save);
  const QString original = f.CalFileEdit->text();
  QString title, proposed, directory;
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    title = d.windowTitle();
    directory = d.directory().absolutePath();
    proposed = d.selectedFiles().value(0);
    // The dialog saves, asks before overwriting and adds no default suffix.
    EXPECT_TRUE(d.defaultSuffix().isEmpty());
    EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    d.reject();
  });
  Click(f.BrowseButton);
  EXPECT_EQ(title, "Save Calibration File As...");
  EXPECT_EQ(directory, QDir::currentPath());
  // The proposed name is the field's current text, and a rejected dialog leaves the field
  // unchanged.
  EXPECT_EQ(proposed, original);
  EXPECT_EQ(f.CalFileEdit->text(), original);

  // Choosing a name writes nothing; a name without ".bin" comes back without it.
  const QString chosen = Scratch("no-extension");
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    auto* name = d.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("no-extension");
    QMetaObject::invokeMethod(&d, "accept");
  });
  Click(f.BrowseButton);
  // Accepting only fills in the field: the name comes back as typed, with no extension added, and
  // no file is created.
  EXPECT_EQ(f.CalFileEdit->text(), chosen);
  EXPECT_FALSE(QFileInfo::exists(chosen));
}

TEST_F(PageFlow, ReadingTicksDuringTheSaveDialog) {
  TMainForm& f = Open();
  GoTo(Page::Save);
  f.ConfirmObservedEdit->setText("before");
  bool ticked = false;
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    // The handler runs inside the modal dialog's own event loop, where the reading timer must
    // still tick.
    ticked = QTest::qWaitFor([&] { return f.ConfirmObservedEdit->text() != "before"; }, 2000);
    d.reject();
  });
  Click(f.BrowseButton);
  EXPECT_TRUE(ticked);
}

}  // namespace
}  // namespace ui::testing
