#include "calib/coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "calib/calibration.h"
#include "calib/number_text.h"

namespace calib {
namespace {

TEST(NotSet, IsTheBitPatternAndOnlyThat) {
  std::uint64_t bits;
  std::memcpy(&bits, &NotSet, sizeof bits);
  EXPECT_EQ(bits, 0xFFF8000000000000ULL);
  EXPECT_TRUE(IsNotSet(NotSet));
  for (double set : {0.0, -0.0, 1.0, -1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(IsNotSet(set)) << set;
  }
}

class Coefficient : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator('.'); }
  static RangeParams Range(int index) { return RangeParamsFor(index); }
};

TEST_F(Coefficient, OffsetInCountsPerVolt) {
  EXPECT_NEAR(ComputeOffset(Range(0), "0.25", "0.24000"), 65.536, 1e-9);
  EXPECT_NEAR(ComputeOffset(Range(1), "-9.5", "-9.40000"), -0.1 * 3276.8, 1e-9);
  EXPECT_EQ(ComputeOffset(Range(1), "-9.50", "-9.50000"), 0.0);  // zero is a set value
  EXPECT_FALSE(IsNotSet(ComputeOffset(Range(1), "1", "1.00000")));
}

TEST_F(Coefficient, OffsetFailsQuietlyToNotSet) {
  for (auto [expected, observed] : {std::pair{"abc", "0.1"},
                                    {"", "0.1"},
                                    {"0.0", "Error 5"},
                                    {"1e4000", "0"},
                                    {"0.0", "NAN"}}) {
    EXPECT_TRUE(IsNotSet(ComputeOffset(Range(0), expected, observed))) << expected << observed;
  }
}

TEST_F(Coefficient, GainPutsTheGainPointOnTheTypedValue) {
  // Unipolar: reading field shows volts of raw + offset, so observed x cpv - offset = raw.
  const RangeParams r0 = Range(0);
  const double offset = 65.536;
  const double gain = ComputeGain(r0, offset, "9.75", "9.70000");
  const double raw = 9.7 * r0.CountsPerVolt - offset;
  EXPECT_NEAR(raw * gain + offset, 9.75 * r0.CountsPerVolt, 1e-6);

  // Bipolar: count 32768 is zero volts.
  const RangeParams r1 = Range(1);
  const double g1 = ComputeGain(r1, -20.0, "9.5", "9.40000");
  const double raw1 = 9.4 * r1.CountsPerVolt + 32768 + 20.0;
  EXPECT_NEAR(raw1 * g1 - 20.0, 9.5 * r1.CountsPerVolt + 32768, 1e-6);

  EXPECT_EQ(ComputeGain(r1, 0.0, "9.5", "9.50000"), 1.0);  // one is a set value
}

TEST_F(Coefficient, GainTakesItsBaseAsADouble) {
  // 32768 - CalOffset rounded to a double before the extended arithmetic: with the base kept
  // in long double the gain would come out one unit lower in its last place, ...2292fe8.
  const RangeParams r1 = Range(1);
  const double offset = ComputeOffset(r1, "-9.50", "-9.48336");
  ASSERT_EQ(offset, -0x1.b43526527a206p+5);
  EXPECT_EQ(ComputeGain(r1, offset, "9.50", "9.51741"), 0x1.ff8b2e2292fe9p-1);
}

TEST_F(Coefficient, GainFailsQuietlyToNotSet) {
  // observed x cpv == -base: the divisor is zero, in a unipolar and a bipolar range.
  EXPECT_TRUE(IsNotSet(ComputeGain(Range(0), 0.0, "9.75", "0.00000")));
  EXPECT_TRUE(IsNotSet(ComputeGain(Range(5), 0.0, "1.9", "-2.00000")));
  EXPECT_TRUE(IsNotSet(ComputeGain(Range(4), 64.0, "1.95", "0.001953125")));  // x 32768 = 64
  EXPECT_TRUE(IsNotSet(ComputeGain(Range(0), 0.0, "9.75", "Error 7")));
  EXPECT_TRUE(IsNotSet(ComputeGain(Range(0), 0.0, "", "1.0")));
  EXPECT_TRUE(IsNotSet(ComputeGain(Range(0), NotSet, "9.75", "9.7")));
  EXPECT_TRUE(IsNotSet(ComputeGain(Range(0), 0.0, "1e400", "1")));  // beyond a double
}

TEST(CorrectedCount, ThreeStages) {
  const Coefficients c{65.536, 1.5};
  EXPECT_EQ(CorrectedCount(1000, Stage::Offset, c), 1000.0);
  EXPECT_EQ(CorrectedCount(1000, Stage::Gain, c), 1065.536);
  EXPECT_EQ(CorrectedCount(1000, Stage::Confirm, c), 1565.536);
}

struct CountCase {
  double gain;
  double offset;
  std::uint32_t raw;
  std::uint16_t expected;
};

class CalibratedCountCases : public ::testing::TestWithParam<CountCase> {};

TEST_P(CalibratedCountCases, RoundsHalfEvenAndSaturates) {
  const CountCase& c = GetParam();
  EXPECT_EQ(CalibratedCount(c.raw, {c.offset, c.gain}), c.expected);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibratedCountCases,
    ::testing::Values(CountCase{1.0, 0.5, 100, 100}, CountCase{1.0, 0.5, 101, 102},
                      CountCase{1.0, 0.5, 65535, 65535},  // 65535.5 saturates after rounding
                      CountCase{1.0, -0.4, 0, 0}, CountCase{1.0, -0.5, 1, 0},
                      CountCase{1.0, -0.5, 2, 2}, CountCase{1.0, 0.49, 7, 7},
                      CountCase{1.0, 0.51, 7, 8}, CountCase{1.0, 100.0, 65434, 65534},
                      CountCase{1.0, 100.0, 65435, 65535}, CountCase{1.0, -1e6, 12, 0},
                      // only the low 16 bits of the raw count are used
                      CountCase{1.0, 0.0, 0x10005, 5},
                      // values no integer type holds, and NotSet, give defined results
                      CountCase{1e300, 0.0, 5, 65535}, CountCase{-1e300, 0.0, 5, 0},
                      CountCase{kInf, 0.0, 5, 65535}, CountCase{1.0, -kInf, 5, 0},
                      CountCase{NotSet, 0.0, 5, 0}, CountCase{1.0, NotSet, 5, 0},
                      // 0 x inf is NaN
                      CountCase{kInf, 0.0, 0, 0}));

TEST(CalibratedCount, EvaluatesInExtendedPrecision) {
  // 100 x (1 + 2^-52) + 32766.5 lies 2.2e-14 above the half: a long double keeps it and
  // rounds up, a double loses it and would round the tie to the even 32866.
  const Coefficients c{32766.5, 1.0 + 0x1p-52};
  EXPECT_EQ(CalibratedCount(100, c), 32867);
}

TEST(CalTable, IdentityAndOffsetTables) {
  CalTable table{};
  FormCalTable({0.0, 1.0}, table);
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) ASSERT_EQ(table[i], i);

  FormCalTable({100.0, 1.0}, table);
  EXPECT_EQ(table[0], 100);
  for (std::uint32_t i = 65435; i < kCalTableSize; ++i) ASSERT_EQ(table[i], 65535) << i;
  EXPECT_EQ(table[65434], 65534);
}

}  // namespace
}  // namespace calib
