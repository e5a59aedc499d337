// The budget of a verification point worked by hand, the table's step that its resolution term
// comes from, the readings averaged, the default points, and one point judged from end to end.
#include "calib/uncertainty_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "calib/verification_result.h"

namespace calib {
namespace {

constexpr int kBipolar10 = 1;  // ±10 V: 20 V / 65,536 = 305.17578125 uV a count
constexpr int kUnipolar1 = 6;  // 0-1 V: 1 V / 65,536 = 15.2587890625 uV a count

ReferenceUncertainty Spec(const char* text) {
  return *ParseReferenceUncertainty(text).value;
}

TEST(PointBudget, WorkedByHand) {
  struct Case {
    const char* what;
    int range;
    double reference;
    ReadingStats readings;
    std::optional<ReferenceUncertainty> spec;
    std::optional<int> step;
    UncertaintyBudget expected;
  };
  const Case cases[] = {
      // Reference: 0.002 % of 9 V + 20 uV = 200 uV at k = 2, 100 uV.
      // Resolution: 1 count, 305.17578125 uV / √12 = 88.0967 uV.
      // Repeatability: 0.7 counts, 213.623 uV, / √20 = 47.7676 uV.
      // Combined: √(100² + 88.0967² + 47.7676²) = √20042.8 = 141.572 uV; U = 283.145 uV.
      {"±10 V at -9 V",
       kBipolar10,
       -9.0,
       {20, 2048.5, 0.7},
       Spec("0.002 % of reading + 20 uV, k=2"),
       1,
       {100e-6, 88.09665972742093e-6, 47.7675654373124e-6, 141.57246117425844e-6,
        283.1449223485169e-6, 2}},
      // Reference: 5 ppm of 0.5 V + 1 uV = 3.5 uV at k = 1, 3.5 uV.
      // Resolution: a step of 2 counts, 30.517578125 uV / √12 = 8.80967 uV.
      // Repeatability: readings all alike, 0.
      // Combined: √(3.5² + 8.80967²) = √89.8602 = 9.47946 uV; U = 18.9589 uV.
      {"0-1 V at 0.5 V, a step of 2",
       kUnipolar1,
       0.5,
       {20, 32768, 0.0},
       Spec("5 ppm of reading + 1 uV, k=1"),
       2,
       {3.5e-6, 8.809665972742094e-6, 0.0, 9.479462777567613e-6, 18.958925555135227e-6, 2}},
      // A reference kept elsewhere states no uncertainty: U is not evaluated, the other terms
      // are still given.
      {"no reference uncertainty",
       kBipolar10,
       -9.0,
       {20, 2048.5, 0.7},
       std::nullopt,
       1,
       {std::nullopt, 88.09665972742093e-6, 47.7675654373124e-6, std::nullopt, std::nullopt, 2}},
      // One reading has no standard deviation.
      {"one reading",
       kBipolar10,
       -9.0,
       {1, 2048, std::nullopt},
       Spec("20 uV"),
       1,
       {10e-6, 88.09665972742093e-6, std::nullopt, std::nullopt, std::nullopt, 2}},
      // The factory's table is not known, nor its step.
      {"table not known",
       kBipolar10,
       -9.0,
       {20, 2048.5, 0.7},
       Spec("20 uV"),
       std::nullopt,
       {10e-6, std::nullopt, 47.7675654373124e-6, std::nullopt, std::nullopt, 2}},
  };
  auto near = [](std::optional<double> got, std::optional<double> want) {
    if (!want) return !got;
    return got && std::fabs(*got - *want) <= 1e-12 * std::fabs(*want) + 1e-18;
  };
  for (const Case& c : cases) {
    const UncertaintyBudget b =
        PointBudget(RangeParamsFor(c.range), c.reference, c.readings, c.spec, c.step);
    EXPECT_TRUE(near(b.reference, c.expected.reference)) << c.what;
    EXPECT_TRUE(near(b.resolution, c.expected.resolution)) << c.what;
    EXPECT_TRUE(near(b.repeatability, c.expected.repeatability)) << c.what;
    EXPECT_TRUE(near(b.combined, c.expected.combined)) << c.what;
    EXPECT_TRUE(near(b.expanded, c.expected.expanded)) << c.what;
    EXPECT_EQ(b.k, 2) << c.what;
  }
}

std::unique_ptr<CalTable> Line(double offset, double gain) {
  auto table = std::make_unique<CalTable>();
  FormCalTable({offset, gain}, *table);
  return table;
}

TEST(TableStepAt, OneCountOrTwoWhereTheTableSkipsOne) {
  const auto identity = Line(0, 1);
  for (double count : {0.0, 1.0, 32768.0, 65534.4, 65535.0}) {
    EXPECT_EQ(TableStepAt(*identity, count), 1) << count;
  }
  // A gain below 1 repeats entries and never skips one.
  const auto shrinking = Line(100, 0.98);
  EXPECT_EQ(TableStepAt(*shrinking, 30000), 1);
  // A gain of 1.02 skips a count about every 50: entry 24 is 24.48 → 24, entry 25 is 25.5 →
  // 26 (half to even), so 25 is never given; 24 and 26 are the skip's sides.
  const auto growing = Line(0, 1.02);
  ASSERT_EQ((*growing)[24], 24);
  ASSERT_EQ((*growing)[25], 26);
  EXPECT_EQ(TableStepAt(*growing, 25), 2);  // a count the table never gives: the gap it is in
  EXPECT_EQ(TableStepAt(*growing, 24), 2);
  EXPECT_EQ(TableStepAt(*growing, 26), 2);
  EXPECT_EQ(TableStepAt(*growing, 23), 1);
  EXPECT_EQ(TableStepAt(*growing, 24.4), 2);  // the mean reading is rounded
  EXPECT_EQ(TableStepAt(*growing, 22.6), 1);
}

TEST(TableStepAt, NoneWhereNoStepCanBeSeen) {
  CalTable flat;
  flat.fill(100);
  EXPECT_EQ(TableStepAt(flat, 100), std::nullopt);  // one count only
  EXPECT_EQ(TableStepAt(flat, 50), std::nullopt);   // below everything the table gives
  EXPECT_EQ(TableStepAt(*Line(0, 1), std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  // Clipped at the top: the step is from the last count below the clip.
  const auto clipped = Line(0, 1.5);
  EXPECT_EQ(TableStepAt(*clipped, 65535), 65535 - (*clipped)[43689]);
}

TEST(AverageReadings, MeanAndExperimentalStandardDeviation) {
  const std::vector<double> none;
  EXPECT_EQ(AverageReadings(std::span<const double>(none)), std::nullopt);
  const std::vector<double> one = {5};
  EXPECT_EQ(AverageReadings(std::span<const double>(one)), (ReadingStats{1, 5, std::nullopt}));
  // Deviations ±1.5 and ±0.5: their squares sum to 5, over n - 1 = 3.
  const std::vector<double> four = {1, 2, 3, 4};
  const ReadingStats stats = *AverageReadings(std::span<const double>(four));
  EXPECT_EQ(stats.n, 4u);
  EXPECT_EQ(stats.mean, 2.5);
  EXPECT_DOUBLE_EQ(*stats.sd, std::sqrt(5.0 / 3.0));
  // Counts at the top of the scale lose nothing of a spread of one count.
  const std::vector<std::uint16_t> top = {65535, 65534};
  const ReadingStats high = *AverageReadings(std::span<const std::uint16_t>(top));
  EXPECT_EQ(high.mean, 65534.5);
  EXPECT_DOUBLE_EQ(*high.sd, std::sqrt(0.5));
  const std::vector<double> broken = {1, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(AverageReadings(std::span<const double>(broken)), std::nullopt);
}

TEST(DefaultVerificationPoints, FiveAcrossTheSpanOfEachRange) {
  const std::vector<std::vector<const char*>> inputs = {
      {"0.50", "2.50", "5.00", "7.50", "9.50"}, {"-9.00", "-5.00", "0.00", "5.00", "9.00"},
      {"0.25", "1.25", "2.50", "3.75", "4.75"}, {"-4.50", "-2.50", "0.00", "2.50", "4.50"},
      {"0.10", "0.50", "1.00", "1.50", "1.90"}, {"-1.80", "-1.00", "0.00", "1.00", "1.80"},
      {"0.05", "0.25", "0.50", "0.75", "0.95"}, {"-0.90", "-0.50", "0.00", "0.50", "0.90"},
  };
  for (int range = 0; range < kRangeCount; ++range) {
    const std::vector<VerificationPoint> points = DefaultVerificationPoints(range);
    ASSERT_EQ(points.size(), 5u);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].suggestedInput, inputs[static_cast<std::size_t>(range)][i]) << range;
      EXPECT_DOUBLE_EQ(points[i].nominal, std::stod(points[i].suggestedInput)) << range;
      EXPECT_EQ(points[i].percentOfSpan, kDefaultPointPercents[i]);
    }
  }
}

TEST(JudgePoint, ErrorBudgetToleranceAndVerdictTogether) {
  // ±10 V, -9.375 V applied and read as 2048.5 counts on average: (2048.5 - 32768) x 20 /
  // 65,536 = -9.374847412109375 V, half a count high: 152.587890625 uV, 0.000762939453125 % of
  // the span. U as worked above (1 count of step, 0.7 counts of sd over 20 readings; the
  // reference 0.002 % of 9.375 V + 20 uV = 207.5 uV at k = 2).
  PointInput in;
  in.range = RangeParamsFor(kBipolar10);
  in.nominal = -9.375;
  in.reference = -9.375;
  in.readings = {20, 2048.5, 0.7};
  in.referenceUncertainty = Spec("0.002 % of reading + 20 uV, k=2");
  in.tableStep = 1;
  in.tolerance = *ParseTolerance("1 count").value;  // 305.17578125 uV
  const PointResult r = JudgePoint(in);
  EXPECT_EQ(r.reading, -9.374847412109375);
  EXPECT_EQ(r.error, (PointError{152.587890625e-6, 0.5, 0.000762939453125}));
  EXPECT_DOUBLE_EQ(*r.budget.reference, 103.75e-6);
  // √(103.75² + 88.0967² + 47.7676²) = 144.2457 uV, U = 288.491 uV: 152.6 + 288.5 > 305.2,
  // 152.6 <= 305.2: a conditional pass.
  EXPECT_NEAR(*r.budget.expanded, 288.491e-6, 0.001e-6);
  EXPECT_EQ(r.tolerance, 305.17578125e-6);
  EXPECT_EQ(r.decision,
            (Decision{Verdict::ConditionalPass, DecisionRule::Guarded, DecisionRule::Guarded}));
  // By simple acceptance it passes.
  in.rule = DecisionRule::Simple;
  EXPECT_EQ(JudgePoint(in).decision.verdict, Verdict::Pass);
  // A reference kept elsewhere: guarded falls back to simple acceptance and says so.
  in.rule = DecisionRule::Guarded;
  in.referenceUncertainty.reset();
  const PointResult unknown = JudgePoint(in);
  EXPECT_EQ(unknown.budget.expanded, std::nullopt);
  EXPECT_EQ(unknown.decision,
            (Decision{Verdict::Pass, DecisionRule::Guarded, DecisionRule::Simple}));
  // A negative error is judged by its magnitude: one and a half counts low fails.
  in.readings.mean = 2046.5;
  EXPECT_EQ(JudgePoint(in).error.counts, -1.5);
  EXPECT_EQ(JudgePoint(in).decision.verdict, Verdict::Fail);
}

}  // namespace
}  // namespace calib
