/*
 * Checks each of the eight input ranges against a table written out by hand: caption, span,
 * polarity, counts per volt, suggested targets and the instruction sentences built from them. It
 * also checks where CountsToVolts puts zero. SelectRange must ignore an index outside the table
 * but clear the coefficients on any valid one, even a repeat. The last test checks how RangeCode
 * packs an index with a differential flag.
 */
#include "calib/ranges.h"

#include <gtest/gtest.h>

#include "calib/calibration.h"
#include "calib/number_text.h"

namespace calib {
namespace {

struct RangeRow {
  int index;
  const char* caption;
  int span;
  bool bipolar;
  // 65536 counts over the span: 65536 / 20 V = 3276.8 for ±10 V.
  double countsPerVolt;
  const char* offsetTarget;
  const char* gainTarget;
};

// Targets lie at 2.5 % and 97.5 % of a unipolar span and at ±95 % of a bipolar half span, to two
// decimals. For example, 0-5 V gives 0.125 and 4.875, shown as 0.13 and 4.88.
constexpr RangeRow kTable[] = {
    {0, "0-10 Volts", 10, false, 6553.6, "0.25", "9.75"},
    {1, "\u00B110 Volts", 20, true, 3276.8, "-9.50", "9.50"},
    {2, "0-5 Volts", 5, false, 13107.2, "0.13", "4.88"},
    {3, "\u00B15 Volts", 10, true, 6553.6, "-4.75", "4.75"},
    {4, "0-2 Volts", 2, false, 32768, "0.05", "1.95"},
    {5, "\u00B12 Volts", 4, true, 16384, "-1.90", "1.90"},
    {6, "0-1 Volt", 1, false, 65536, "0.03", "0.97"},
    {7, "\u00B11 Volt", 2, true, 32768, "-0.95", "0.95"},
};

class RangeTable : public ::testing::TestWithParam<RangeRow> {
 protected:
  // Targets carry a decimal separator, so each row starts from the point.
  void SetUp() override { SetDecimalSeparator('.'); }
};

TEST_P(RangeTable, RowParametersAndTargets) {
  const RangeRow& row = GetParam();
  EXPECT_EQ(kRanges[row.index].caption, row.caption);
  EXPECT_EQ(RangeSpan(row.index), row.span);

  Calibration cal;
  cal.SelectRange(row.index);
  EXPECT_EQ(cal.Range().Bipolar, row.bipolar);
  EXPECT_EQ(cal.Range().VoltsPerCount, row.span / 65536.0);
  EXPECT_EQ(cal.Range().CountsPerVolt, row.countsPerVolt);
  EXPECT_EQ(cal.OffsetTarget(), row.offsetTarget);
  EXPECT_EQ(cal.GainTarget(), row.gainTarget);
  EXPECT_EQ(cal.OffsetInstructionsText(),
            std::string("OFFSET: Apply a value to your sensor, which should result in a "
                        "near-minimum scale (~") +
                row.offsetTarget + " volt) reading on Channel 0 Input.");
  EXPECT_EQ(cal.GainInstructionsText(),
            std::string("GAIN: Apply a value to your sensor, which should result in a "
                        "near-full scale (~") +
                row.gainTarget + " volt) reading on Channel 0 Input.");
}

// Bipolar ranges put 0 V at the mid-scale count 32768. Unipolar ones put it at count 0, with
// 65536, one past the top count, at full span.
TEST_P(RangeTable, CountsToVoltsPutsZeroWhereThePolaritySaysSo) {
  const RangeRow& row = GetParam();
  const RangeParams range = RangeParamsFor(row.index);
  if (row.bipolar) {
    EXPECT_EQ(CountsToVolts(range, 32768), 0.0);
    EXPECT_EQ(CountsToVolts(range, 0), -row.span / 2.0);
  } else {
    EXPECT_EQ(CountsToVolts(range, 0), 0.0);
    EXPECT_EQ(CountsToVolts(range, 65536), row.span);
  }
}

INSTANTIATE_TEST_SUITE_P(AllEight, RangeTable, ::testing::ValuesIn(kTable));

TEST(SelectRange, OutsideTheTableChangesNothing) {
  Calibration cal;
  cal.SelectRange(3);
  // Set after selecting, since selecting a valid range clears them.
  cal.coefficients = {12.5, 1.01};
  for (int bad : {-1, 8, 100, -3}) {
    cal.SelectRange(bad);
    EXPECT_EQ(cal.Range().CountsPerVolt, 6553.6);
    EXPECT_TRUE(cal.Range().Bipolar);
    EXPECT_EQ(cal.coefficients.CalOffset, 12.5);
    EXPECT_EQ(cal.coefficients.CalGain, 1.01);
    EXPECT_EQ(cal.OffsetTarget(), "-4.75");
  }
}

TEST(SelectRange, BeforeAnySelectionParametersAreZero) {
  Calibration cal;
  EXPECT_EQ(cal.Range().VoltsPerCount, 0.0);
  EXPECT_EQ(cal.Range().CountsPerVolt, 0.0);
  EXPECT_FALSE(cal.Range().Bipolar);
  EXPECT_TRUE(IsNotSet(cal.coefficients.CalOffset));
  EXPECT_TRUE(IsNotSet(cal.coefficients.CalGain));
}

TEST(SelectRange, SameRangeAgainStillDiscardsTheCoefficients) {
  Calibration cal;
  cal.SelectRange(1);
  cal.coefficients = {0.0, 1.0};
  cal.SelectRange(1);
  EXPECT_TRUE(IsNotSet(cal.coefficients.CalOffset));
  EXPECT_TRUE(IsNotSet(cal.coefficients.CalGain));
}

// The index sits in the low three bits and the differential flag adds 8. An index outside 0-7
// contributes 0, so -1 with the flag gives 8.
TEST(RangeCode, IndexBitsAndDifferentialBit) {
  EXPECT_EQ(RangeCode(1, false), 1);
  EXPECT_EQ(RangeCode(1, true), 9);
  EXPECT_EQ(RangeCode(7, true), 15);
  EXPECT_EQ(RangeCode(0, false), 0);
  EXPECT_EQ(RangeCode(-1, false), 0);
  EXPECT_EQ(RangeCode(-1, true), 8);
  EXPECT_EQ(RangeCode(8, false), 0);
}

}  // namespace
}  // namespace calib
