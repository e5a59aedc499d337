// The page flow's rules without a window: the leave and enter steps page by page, the jumps
// that send the user back, whole steps as the user meets them, Next and Previous, and the range
// and input mode it sends to the board.
#include "wizard/page_flow.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <ostream>

#include "simulator/control.h"

namespace wizard {
namespace {

using calib::NotSet;
using calib::Stage;

// "0-2 Volts": 32768 counts per volt, so that the points below give exact coefficients.
constexpr int kRange = 4;
// Offset point: (0.0625 - 0.03125) x 32768 = 1024 counts.
const PointTexts kOffsetPoint{"0.0625", "0.03125"};
constexpr double kOffset = 1024.0;
// Gain point with that offset: (1.28125 x 32768 - 1024) / (1.03125 x 32768 - 1024) = 1.25.
const PointTexts kGainPoint{"1.28125", "1.03125"};
constexpr double kGain = 1.25;
// Observed x 32768 = 1024 = -base: the divisor is zero.
const PointTexts kZeroDivisorPoint{"1.0", "0.03125"};
const PointTexts kNoNumber{"", "0.03125"};

// Coefficients compare by their bits, so that NotSet equals NotSet.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

const char* Name(Page p) {
  static const char* const kNames[] = {"Overview", "Range", "Offset", "Gain", "Confirm", "Save"};
  return kNames[static_cast<int>(p)];
}

class Flow : public ::testing::Test {
 protected:
  Flow() {
    korvex_sim::SetBench(korvex_sim::DefaultBench());
    cal.SelectRange(kRange);
  }

  // A flow showing `page` after its enter step, with the coefficients then set to `c`. Both
  // coefficients are set while it enters, so that no send-back takes it elsewhere.
  PageFlow ShowingWith(Page page, calib::Coefficients c) {
    cal = calib::Calibration();
    cal.SelectRange(kRange);
    cal.coefficients = {kOffset, kGain};
    PageFlow flow(cal, board);
    (void)flow.Start(page);
    EXPECT_EQ(flow.View().page, page);
    cal.coefficients = c;
    return flow;
  }

  void ExpectCoefficients(calib::Coefficients expected, const char* row) const {
    EXPECT_TRUE(SameBits(cal.coefficients.CalOffset, expected.CalOffset))
        << row << ": CalOffset " << cal.coefficients.CalOffset << ", expected "
        << expected.CalOffset;
    EXPECT_TRUE(SameBits(cal.coefficients.CalGain, expected.CalGain))
        << row << ": CalGain " << cal.coefficients.CalGain << ", expected " << expected.CalGain;
  }

  calib::Calibration cal;
  device::Board board;
};

// ---- Leave steps, by the page being left ----------------------------------------------------

struct LeaveCase {
  Page left;
  PointTexts texts;
  calib::Coefficients before;
  calib::Coefficients after;
  bool timerRunningAfter;
  bool prevEnabledAfter;
  bool finishCaptionAfter;
};

TEST_F(Flow, LeaveSteps) {
  const LeaveCase cases[] = {
      // Overview: enable PrevButton.
      {Page::Overview, {}, {NotSet, NotSet}, {NotSet, NotSet}, false, true, false},
      // Range: nothing.
      {Page::Range, {}, {3.0, 2.0}, {3.0, 2.0}, false, true, false},
      // Offset: stop AcqTime; ComputeOffset from the page's two texts.
      {Page::Offset, kOffsetPoint, {NotSet, 2.0}, {kOffset, 2.0}, false, true, false},
      {Page::Offset, kNoNumber, {NotSet, 2.0}, {NotSet, 2.0}, false, true, false},
      // Gain: stop AcqTime; ComputeGain from the page's two texts and the offset.
      {Page::Gain, kGainPoint, {kOffset, NotSet}, {kOffset, kGain}, false, true, false},
      {Page::Gain, kZeroDivisorPoint, {kOffset, NotSet}, {kOffset, NotSet}, false, true, false},
      // Confirm: nothing; AcqTime keeps running.
      {Page::Confirm, {}, {kOffset, kGain}, {kOffset, kGain}, true, true, false},
      // Save: NextButton reads "&Next" again.
      {Page::Save, {}, {kOffset, kGain}, {kOffset, kGain}, false, true, false},
  };
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(Name(c.left));
    PageFlow flow = ShowingWith(c.left, c.before);
    const ReadingChange change = flow.Leave(c.texts);
    ExpectCoefficients(c.after, Name(c.left));
    EXPECT_FALSE(change.readAtOnce);
    EXPECT_EQ(flow.View().timerRunning, c.timerRunningAfter);
    EXPECT_EQ(flow.View().prevEnabled, c.prevEnabledAfter);
    EXPECT_EQ(flow.View().finishCaption, c.finishCaptionAfter);
  }
}

// ---- Enter steps, by the page entered ---------------------------------------------------------

struct EnterCase {
  Page entered;
  calib::Coefficients before;
  Page landed;  ///< differs from `entered` when the enter step jumped
  calib::Coefficients after;
  std::optional<Stage> reading;
  bool prevEnabled;
  bool finishCaption;
};

TEST_F(Flow, EnterStepsAndTheirJumps) {
  const EnterCase cases[] = {
      // Overview: disable PrevButton.
      {Page::Overview, {3.0, 2.0}, Page::Overview, {3.0, 2.0}, std::nullopt, false, false},
      // Range: nothing.
      {Page::Range, {3.0, 2.0}, Page::Range, {3.0, 2.0}, std::nullopt, true, false},
      // Offset: CalOffset = NotSet; the raw reading starts.
      {Page::Offset, {3.0, 2.0}, Page::Offset, {NotSet, 2.0}, Stage::Offset, true, false},
      // Gain with the offset measured: CalGain = NotSet; the offset-corrected reading starts.
      {Page::Gain, {3.0, 2.0}, Page::Gain, {3.0, NotSet}, Stage::Gain, true, false},
      // Gain without an offset: jump to Offset.
      {Page::Gain, {NotSet, 2.0}, Page::Offset, {NotSet, 2.0}, Stage::Offset, true, false},
      // Confirm with the gain measured: the fully corrected reading starts.
      {Page::Confirm, {3.0, 2.0}, Page::Confirm, {3.0, 2.0}, Stage::Confirm, true, false},
      // Even with the offset gone, which only the page control's own navigation brings about.
      {Page::Confirm, {NotSet, 2.0}, Page::Confirm, {NotSet, 2.0}, Stage::Confirm, true, false},
      // Confirm without a gain: jump to Gain, which keeps the offset.
      {Page::Confirm, {3.0, NotSet}, Page::Gain, {3.0, NotSet}, Stage::Gain, true, false},
      // Confirm with neither: jump to Gain, which jumps on to Offset.
      {Page::Confirm, {NotSet, NotSet}, Page::Offset, {NotSet, NotSet}, Stage::Offset, true, false},
      // Save: NextButton reads "Fi&nish"; nothing is checked.
      {Page::Save, {NotSet, NotSet}, Page::Save, {NotSet, NotSet}, std::nullopt, true, true},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(Name(c.entered));
    cal.coefficients = c.before;
    PageFlow fresh(cal, board);
    const ReadingChange change = fresh.Start(c.entered);
    EXPECT_EQ(fresh.View().page, c.landed) << Name(fresh.View().page);
    ExpectCoefficients(c.after, Name(c.entered));
    EXPECT_EQ(fresh.View().reading, c.reading);
    EXPECT_EQ(fresh.View().timerRunning, c.reading.has_value());
    EXPECT_EQ(change.readAtOnce, c.reading.has_value()) << "one reading at once";
    EXPECT_EQ(fresh.View().prevEnabled, c.prevEnabled);
    EXPECT_EQ(fresh.View().finishCaption, c.finishCaption);
  }
}

TEST_F(Flow, StartsWithNothingMeasuredAndNoReading) {
  PageFlow flow(cal, board);
  EXPECT_EQ(flow.View().page, Page::Overview);
  EXPECT_FALSE(flow.View().reading.has_value());
  EXPECT_FALSE(flow.View().timerRunning);
  const ReadingChange change = flow.Start(Page::Overview);
  EXPECT_FALSE(flow.View().prevEnabled);
  EXPECT_FALSE(change.readAtOnce);
  EXPECT_FALSE(flow.Read().has_value()) << "no reading field yet";
  EXPECT_TRUE(calib::IsNotSet(cal.coefficients.CalOffset));
  EXPECT_TRUE(calib::IsNotSet(cal.coefficients.CalGain));
}

// ---- Whole steps, as the user meets them ----------------------------------------------------

struct StepCase {
  const char* what;
  Page from;
  calib::Coefficients before;
  PointTexts texts;  ///< of the page left
  Page to;
  Page landed;
  calib::Coefficients after;
  std::optional<Stage> reading;
  bool timerRunning;
  bool readAtOnce;
};

TEST_F(Flow, Steps) {
  const StepCase cases[] = {
      {"Range to Offset: the raw reading starts",
       Page::Range,
       {NotSet, NotSet},
       {},
       Page::Offset,
       Page::Offset,
       {NotSet, NotSet},
       Stage::Offset,
       true,
       true},
      {"Offset to Gain: the offset is measured, the reading restarts corrected",
       Page::Offset,
       {NotSet, NotSet},
       kOffsetPoint,
       Page::Gain,
       Page::Gain,
       {kOffset, NotSet},
       Stage::Gain,
       true,
       true},
      {"Offset to Gain with no number typed: back on Offset",
       Page::Offset,
       {NotSet, NotSet},
       kNoNumber,
       Page::Gain,
       Page::Offset,
       {NotSet, NotSet},
       Stage::Offset,
       true,
       true},
      {"Gain to Confirm: the gain is measured",
       Page::Gain,
       {kOffset, NotSet},
       kGainPoint,
       Page::Confirm,
       Page::Confirm,
       {kOffset, kGain},
       Stage::Confirm,
       true,
       true},
      {"Gain to Confirm with a zero divisor: back on Gain, the offset stays",
       Page::Gain,
       {kOffset, NotSet},
       kZeroDivisorPoint,
       Page::Confirm,
       Page::Gain,
       {kOffset, NotSet},
       Stage::Gain,
       true,
       true},
      {"Gain back to Offset: the gain is computed, then the offset discarded",
       Page::Gain,
       {kOffset, NotSet},
       kGainPoint,
       Page::Offset,
       Page::Offset,
       {NotSet, kGain},
       Stage::Offset,
       true,
       true},
      {"Confirm back to Gain: the offset stays, the gain goes",
       Page::Confirm,
       {kOffset, kGain},
       {},
       Page::Gain,
       Page::Gain,
       {kOffset, NotSet},
       Stage::Gain,
       true,
       true},
      {"Offset back to Range: the reading stops",
       Page::Offset,
       {NotSet, NotSet},
       kOffsetPoint,
       Page::Range,
       Page::Range,
       {kOffset, NotSet},
       Stage::Offset,
       false,
       false},
      {"the page control from Range to Confirm, nothing measured: back on Offset",
       Page::Range,
       {NotSet, NotSet},
       {},
       Page::Confirm,
       Page::Offset,
       {NotSet, NotSet},
       Stage::Offset,
       true,
       true},
      {"the page control from Offset to Confirm with the gain kept: Confirm, offset gone",
       Page::Offset,
       {NotSet, kGain},
       kNoNumber,
       Page::Confirm,
       Page::Confirm,
       {NotSet, kGain},
       Stage::Confirm,
       true,
       true},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageFlow flow = ShowingWith(c.from, c.before);
    const ReadingChange change = flow.Step(c.to, c.texts);
    EXPECT_EQ(flow.View().page, c.landed) << Name(flow.View().page);
    ExpectCoefficients(c.after, c.what);
    EXPECT_EQ(flow.View().reading, c.reading);
    EXPECT_EQ(flow.View().timerRunning, c.timerRunning);
    EXPECT_EQ(change.readAtOnce, c.readAtOnce);
  }
}

TEST_F(Flow, TheReadingRunsOnThroughTheSavePageAndBack) {
  PageFlow flow = ShowingWith(Page::Confirm, {kOffset, kGain});
  ReadingChange change = flow.Step(Page::Save, {});
  EXPECT_EQ(flow.View().page, Page::Save);
  EXPECT_TRUE(flow.View().finishCaption);
  EXPECT_TRUE(flow.View().timerRunning) << "into the hidden Confirm field";
  EXPECT_EQ(flow.View().reading, Stage::Confirm);
  EXPECT_FALSE(change.readAtOnce);

  change = flow.Step(Page::Confirm, {});
  EXPECT_FALSE(flow.View().finishCaption);
  EXPECT_TRUE(flow.View().timerRunning);
  EXPECT_TRUE(change.readAtOnce) << "one reading at once";
  EXPECT_EQ(flow.View().reading, Stage::Confirm);
}

TEST_F(Flow, PageControlWrapsBetweenOverviewAndSave) {
  PageFlow flow(cal, board);
  (void)flow.Start(Page::Overview);
  (void)flow.Step(Page::Save, {});  // Ctrl+Shift+Tab right after start-up
  EXPECT_EQ(flow.View().page, Page::Save);
  EXPECT_TRUE(flow.View().prevEnabled);
  EXPECT_TRUE(flow.View().finishCaption);
  EXPECT_TRUE(calib::IsNotSet(cal.coefficients.CalOffset));
  EXPECT_TRUE(calib::IsNotSet(cal.coefficients.CalGain));

  (void)flow.Step(Page::Overview, {});  // Ctrl+Tab from Save
  EXPECT_FALSE(flow.View().prevEnabled);
  EXPECT_FALSE(flow.View().finishCaption);
}

TEST_F(Flow, ARangeChangeForcesBothPointsAgain) {
  PageFlow flow = ShowingWith(Page::Confirm, {kOffset, kGain});
  (void)flow.Step(Page::Gain, {});
  (void)flow.Step(Page::Offset, kGainPoint);
  (void)flow.Step(Page::Range, kOffsetPoint);
  ASSERT_TRUE(flow.SelectRange(kRange));  // the user picks a range again
  (void)flow.Step(Page::Gain, {});        // the page control, straight to Gain
  EXPECT_EQ(flow.View().page, Page::Offset);
  (void)flow.Step(Page::Gain, kOffsetPoint);
  (void)flow.Step(Page::Confirm, kNoNumber);
  EXPECT_EQ(flow.View().page, Page::Gain);
  (void)flow.Step(Page::Confirm, kGainPoint);
  EXPECT_EQ(flow.View().page, Page::Confirm);
  ExpectCoefficients({kOffset, kGain}, "measured anew");
}

// ---- Next and Previous ----------------------------------------------------------------------

TEST_F(Flow, NextAndPreviousGoOnePageAndStopAtTheEnds) {
  struct Case {
    Page from;
    Page afterNext;      ///< Save stays: its Next is Finish, which the window runs
    Page afterPrevious;  ///< Overview stays
  };
  const Case cases[] = {
      {Page::Overview, Page::Range, Page::Overview}, {Page::Range, Page::Offset, Page::Overview},
      {Page::Offset, Page::Gain, Page::Range},       {Page::Gain, Page::Confirm, Page::Offset},
      {Page::Confirm, Page::Save, Page::Gain},       {Page::Save, Page::Save, Page::Confirm},
  };
  const calib::Coefficients measured{kOffset, kGain};
  const PointTexts texts[] = {{}, {}, kOffsetPoint, kGainPoint, {}, {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.from));
    const PointTexts& leaving = texts[static_cast<int>(c.from)];
    PageFlow forward = ShowingWith(c.from, measured);
    (void)forward.Next(leaving);
    EXPECT_EQ(forward.View().page, c.afterNext) << Name(forward.View().page);
    PageFlow back = ShowingWith(c.from, measured);
    (void)back.Previous(leaving);
    EXPECT_EQ(back.View().page, c.afterPrevious) << Name(back.View().page);
  }
}

TEST_F(Flow, NextOnTheSavePageAndPreviousOnTheOverviewRunNoStep) {
  PageFlow save = ShowingWith(Page::Save, {kOffset, kGain});
  EXPECT_FALSE(save.Next({}).readAtOnce);
  EXPECT_TRUE(save.View().finishCaption) << "no leave step ran";
  PageFlow overview = ShowingWith(Page::Overview, {kOffset, kGain});
  EXPECT_FALSE(overview.Previous({}).readAtOnce);
  EXPECT_FALSE(overview.View().prevEnabled) << "no leave step ran";
}

// ---- Range and input mode -------------------------------------------------------------------

TEST_F(Flow, RangeAndInputModeGoToTheBoardAsOneCode) {
  struct Case {
    const char* what;
    int range;
    bool differential;
    bool takenAsRange;
    std::uint8_t code;  ///< byte 0 of the block the board last took
  };
  const Case cases[] = {
      {"0-10 V single-ended", 0, false, true, 0x00},
      {"+-10 V differential", 1, true, true, 0x09},
      {"0-1 V single-ended", 7, false, true, 0x07},
      // A cleared selection only remembers -1; the input mode then sends range 0's code.
      {"nothing selected, differential", -1, true, false, 0x08},
      {"past the list, single-ended", 8, false, false, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calib::Calibration fresh;
    PageFlow flow(fresh, board);
    EXPECT_EQ(flow.SelectRange(c.range), c.takenAsRange);
    flow.SelectInputMode(c.differential);
    EXPECT_EQ(flow.RangeIndex(), c.range);
    EXPECT_EQ(flow.Differential(), c.differential);
    EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], c.code);
    EXPECT_EQ(fresh.Range().CountsPerVolt != calib::RangeParams{}.CountsPerVolt, c.takenAsRange)
        << "the range parameters follow only a valid index";
  }
}

TEST_F(Flow, ChoosingARangeForgetsBothPoints) {
  PageFlow flow = ShowingWith(Page::Range, {kOffset, kGain});
  ASSERT_TRUE(flow.SelectRange(1));
  ExpectCoefficients({NotSet, NotSet}, "a new range");
  cal.coefficients = {kOffset, kGain};
  EXPECT_FALSE(flow.SelectRange(-1));
  ExpectCoefficients({kOffset, kGain}, "nothing selected keeps them");
}

// The range the coefficients belong to stays the last one selected, whatever the list shows.
TEST_F(Flow, TheCalibrationRangeIsTheLastOneSelected) {
  calib::Calibration fresh;
  PageFlow flow(fresh, board);
  EXPECT_EQ(flow.CalibrationRange(), -1) << "none before the first selection";
  const struct {
    int selected;
    int listShows;
    int calibrationRange;
  } steps[] = {{3, 3, 3}, {-1, -1, 3}, {8, 8, 3}, {6, 6, 6}};
  for (const auto& step : steps) {
    (void)flow.SelectRange(step.selected);
    flow.SelectInputMode(false);
    EXPECT_EQ(flow.RangeIndex(), step.listShows);
    EXPECT_EQ(flow.CalibrationRange(), step.calibrationRange) << "after " << step.selected;
  }
}

// ---- The points -----------------------------------------------------------------------------

// Each point keeps, when its page is left, the texts its coefficient was computed from and the
// raw count of the reading the field showed; a field that showed no reading gives no count.
TEST_F(Flow, EachPointKeepsItsTextsAndTheRawCountTheFieldShowed) {
  constexpr std::uint16_t kStuck = 40000;
  korvex_sim::BenchConfig bench = korvex_sim::DefaultBench();
  bench.boards[0].stuckCount = kStuck;
  korvex_sim::SetBench(bench);
  struct Case {
    const char* what;
    bool scanFails;
    const char* shownInstead;  ///< a text the flow did not write, or none
    std::optional<std::uint16_t> raw;
  };
  const Case cases[] = {
      {"a reading", false, nullptr, kStuck},
      {"the board's error", true, nullptr, std::nullopt},
      {"a text that is not the last reading", false, "0.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (Page page : {Page::Offset, Page::Gain}) {
      PageFlow flow = ShowingWith(page, {kOffset, NotSet});
      flow.ClearBoardCalibration();
      if (c.scanFails) korvex_sim::InjectFault(0, korvex_sim::Operation::GetScan, 9, 1);
      const std::string shown = flow.Read().value();
      if (c.scanFails) {
        ASSERT_EQ(shown, "Error 9");
      }
      const PointTexts leaving{page == Page::Offset ? "0.0625" : "1.28125",
                               c.shownInstead ? c.shownInstead : shown};
      (void)flow.Leave(leaving);
      const MeasuredPoint& point = page == Page::Offset ? flow.OffsetPoint() : flow.GainPoint();
      EXPECT_EQ(point.texts.expected, leaving.expected) << Name(page);
      EXPECT_EQ(point.texts.observed, leaving.observed) << Name(page);
      EXPECT_EQ(point.raw, c.raw) << Name(page);
    }
  }
}

// ---- The readings of each point ---------------------------------------------------------------

// A page keeps the raw counts of its last 20 readings that did not fail, and a point their sum-up
// when its page is left; a page entered again starts afresh, and whether the user edited the
// expected field goes with the point.
TEST_F(Flow, EachPointKeepsTheReadingsItsPageShowed) {
  korvex_sim::BenchConfig bench = korvex_sim::DefaultBench();
  bench.boards[0].noise = 0.0;
  bench.boards[0].gainError = 0.0;
  bench.boards[0].offsetError = 0.0;
  korvex_sim::SetBench(bench);
  PageFlow flow = ShowingWith(Page::Offset, {NotSet, NotSet});
  flow.ClearBoardCalibration();
  ASSERT_TRUE(flow.SelectRange(kRange));
  // 25 readings rising by 4 counts each (0.03125 V at 32768 counts per volt is 1,024 counts).
  std::string shown;
  for (int k = 0; k < 25; ++k) {
    korvex_sim::SetInputVolts((1024.0 + 4 * k) / 32768.0);
    shown = flow.Read().value();
  }
  korvex_sim::InjectFault(0, korvex_sim::Operation::GetScan, 9, 1);
  EXPECT_EQ(flow.Read().value(), "Error 9");  // counts for none
  shown = flow.Read().value();
  flow.ExpectedEdited();
  (void)flow.Next({"0.0625", shown});
  ASSERT_EQ(flow.View().page, Page::Gain);
  const MeasuredPoint& offset = flow.OffsetPoint();
  ASSERT_TRUE(offset.readings);
  // The last 20 are counts 1048 to 1120 by 4, and 1120 again.
  EXPECT_EQ(offset.readings->n, 20);
  EXPECT_EQ(offset.readings->min, 1048);
  EXPECT_EQ(offset.readings->max, 1120);
  EXPECT_DOUBLE_EQ(offset.readings->mean, (19 * 1084.0 + 1120.0) / 20);
  EXPECT_TRUE(offset.typedByUser);

  // The Gain page: one reading, its field never edited.
  shown = flow.Read().value();
  (void)flow.Next({"1.28125", shown});
  EXPECT_EQ(flow.GainPoint().readings->n, 1);
  EXPECT_EQ(flow.GainPoint().readings->sd, 0.0);
  EXPECT_FALSE(flow.GainPoint().typedByUser);

  // Back to the Offset page: its readings start afresh.
  (void)flow.Step(Page::Offset, {});
  shown = flow.Read().value();
  (void)flow.Leave({"0.0625", shown});
  EXPECT_EQ(flow.OffsetPoint().readings->n, 1);
}

// The flow judges its points with the range's suggested inputs: an untyped offset field draws
// the warning that names them.
TEST_F(Flow, PointWarningsJudgeThePointsAsTaken) {
  PageFlow flow = ShowingWith(Page::Offset, {NotSet, NotSet});
  flow.ClearBoardCalibration();
  korvex_sim::SetInputVolts(0.05);
  std::string shown = flow.Read().value();
  (void)flow.Next({"0.0", shown});
  korvex_sim::SetInputVolts(1.95);
  shown = flow.Read().value();
  flow.ExpectedEdited();
  (void)flow.Next({"1.95", shown});
  ASSERT_EQ(flow.View().page, Page::Confirm);
  const std::vector<calib::PointWarning> warnings = flow.PointWarnings();
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.front().code, "untyped");
  EXPECT_EQ(warnings.front().point, "offset");
  EXPECT_NE(warnings.front().text.find("(about 0.05 V suggested)"), std::string::npos)
      << warnings.front().text;
}

}  // namespace
}  // namespace wizard
