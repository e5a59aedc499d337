// The page flow's rules without a window: the leave and enter steps page by page, the jumps
// that send the user back, and whole steps as the user meets them.
#include "ui/page_flow.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <ostream>

namespace ui {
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
  Flow() { cal.SelectRange(kRange); }

  // A flow showing `page` after its enter step, with the coefficients then set to `c`. Both
  // coefficients are set while it enters, so that no send-back takes it elsewhere.
  PageFlow ShowingWith(Page page, calib::Coefficients c) {
    cal = calib::Calibration();
    cal.SelectRange(kRange);
    cal.coefficients = {kOffset, kGain};
    PageFlow flow(cal);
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
};

// ---- Leave steps, by the page being left ----------------------------------------------------

struct LeaveCase {
  Page left;
  PointTexts texts;
  calib::Coefficients before;
  calib::Coefficients after;
  bool timerStopped;
  bool timerRunningAfter;
  bool prevEnabledAfter;
  bool finishCaptionAfter;
};

TEST_F(Flow, LeaveSteps) {
  const LeaveCase cases[] = {
      // Overview: enable PrevButton.
      {Page::Overview, {}, {NotSet, NotSet}, {NotSet, NotSet}, false, false, true, false},
      // Range: nothing.
      {Page::Range, {}, {3.0, 2.0}, {3.0, 2.0}, false, false, true, false},
      // Offset: stop AcqTime; ComputeOffset from the page's two texts.
      {Page::Offset, kOffsetPoint, {NotSet, 2.0}, {kOffset, 2.0}, true, false, true, false},
      {Page::Offset, kNoNumber, {NotSet, 2.0}, {NotSet, 2.0}, true, false, true, false},
      // Gain: stop AcqTime; ComputeGain from the page's two texts and the offset.
      {Page::Gain, kGainPoint, {kOffset, NotSet}, {kOffset, kGain}, true, false, true, false},
      {Page::Gain,
       kZeroDivisorPoint,
       {kOffset, NotSet},
       {kOffset, NotSet},
       true,
       false,
       true,
       false},
      // Confirm: nothing; AcqTime keeps running.
      {Page::Confirm, {}, {kOffset, kGain}, {kOffset, kGain}, false, true, true, false},
      // Save: NextButton reads "&Next" again.
      {Page::Save, {}, {kOffset, kGain}, {kOffset, kGain}, false, false, true, false},
  };
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(Name(c.left));
    PageFlow flow = ShowingWith(c.left, c.before);
    const ReadingChange change = flow.Leave(c.texts);
    ExpectCoefficients(c.after, Name(c.left));
    EXPECT_EQ(change.stopped, c.timerStopped);
    EXPECT_FALSE(change.startedAndReadAtOnce);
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
    PageFlow fresh(cal);
    const ReadingChange change = fresh.Start(c.entered);
    EXPECT_EQ(fresh.View().page, c.landed) << Name(fresh.View().page);
    ExpectCoefficients(c.after, Name(c.entered));
    EXPECT_EQ(fresh.View().reading, c.reading);
    EXPECT_EQ(fresh.View().timerRunning, c.reading.has_value());
    EXPECT_EQ(change.startedAndReadAtOnce, c.reading.has_value()) << "one reading at once";
    EXPECT_FALSE(change.stopped);
    EXPECT_EQ(fresh.View().prevEnabled, c.prevEnabled);
    EXPECT_EQ(fresh.View().finishCaption, c.finishCaption);
  }
}

TEST_F(Flow, StartsWithNothingMeasuredAndNoReading) {
  PageFlow flow(cal);
  EXPECT_EQ(flow.View().page, Page::Overview);
  EXPECT_FALSE(flow.View().reading.has_value());
  EXPECT_FALSE(flow.View().timerRunning);
  const ReadingChange change = flow.Start(Page::Overview);
  EXPECT_FALSE(flow.View().prevEnabled);
  EXPECT_FALSE(change.startedAndReadAtOnce);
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
  bool timerStopped;
  bool timerStarted;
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
       false,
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
       false,
       true},
      {"Offset back to Range: the reading stops",
       Page::Offset,
       {NotSet, NotSet},
       kOffsetPoint,
       Page::Range,
       Page::Range,
       {kOffset, NotSet},
       Stage::Offset,
       true,
       false},
      {"the page control from Range to Confirm, nothing measured: back on Offset",
       Page::Range,
       {NotSet, NotSet},
       {},
       Page::Confirm,
       Page::Offset,
       {NotSet, NotSet},
       Stage::Offset,
       false,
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
    EXPECT_EQ(change.stopped, c.timerStopped);
    EXPECT_EQ(change.startedAndReadAtOnce, c.timerStarted);
  }
}

TEST_F(Flow, TheReadingRunsOnThroughTheSavePageAndBack) {
  PageFlow flow = ShowingWith(Page::Confirm, {kOffset, kGain});
  ReadingChange change = flow.Step(Page::Save, {});
  EXPECT_EQ(flow.View().page, Page::Save);
  EXPECT_TRUE(flow.View().finishCaption);
  EXPECT_TRUE(flow.View().timerRunning) << "into the hidden Confirm field";
  EXPECT_EQ(flow.View().reading, Stage::Confirm);
  EXPECT_FALSE(change.stopped);

  change = flow.Step(Page::Confirm, {});
  EXPECT_FALSE(flow.View().finishCaption);
  EXPECT_FALSE(change.stopped) << "the timer never stopped";
  EXPECT_TRUE(change.startedAndReadAtOnce) << "one reading at once";
  EXPECT_EQ(flow.View().reading, Stage::Confirm);
}

TEST_F(Flow, PageControlWrapsBetweenOverviewAndSave) {
  PageFlow flow(cal);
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
  cal.SelectRange(kRange);          // the user picks a range again
  (void)flow.Step(Page::Gain, {});  // the page control, straight to Gain
  EXPECT_EQ(flow.View().page, Page::Offset);
  (void)flow.Step(Page::Gain, kOffsetPoint);
  (void)flow.Step(Page::Confirm, kNoNumber);
  EXPECT_EQ(flow.View().page, Page::Gain);
  (void)flow.Step(Page::Confirm, kGainPoint);
  EXPECT_EQ(flow.View().page, Page::Confirm);
  ExpectCoefficients({kOffset, kGain}, "measured anew");
}

}  // namespace
}  // namespace ui
