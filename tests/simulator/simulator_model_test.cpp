// What the simulated board counts: the ideal count of the range, the board's errors, noise,
// clamping and the factory correction, seen through the library's operations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "device/korvex.h"
#include "simulator/control.h"
#include "tests/simulator/test_bench.h"

namespace {

using korvex_sim::BenchConfig;
using test_bench::BenchWith;
using test_bench::Configure;
using test_bench::KnownBoard;
using test_bench::Scan;

// A board whose raw counts are seen: known errors, no noise, identity calibration.
void UseRawBoard(const korvex_sim::BoardConfig& board, double volts) {
  // A fresh bench holds board 0 only. The identity makes every scan return the raw count.
  korvex_sim::SetBench(BenchWith(0, board));
  korvex_sim::SetInputVolts(volts);
  // In a void helper a failed ASSERT returns only from the helper, and the calling test goes on.
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
}

struct CountCase {
  int range;
  double volts;
  std::uint16_t singleEnded;   ///< ideal x 1.001 + 20, rounded
  std::uint16_t differential;  ///< ideal x 1.001 - 15, rounded
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << "range " << c.range << ", " << c.volts << " V";
}

class RawCountTest : public testing::TestWithParam<CountCase> {};

// For range 0 at 3.3 V the ideal count is 3.3 x 65536 / 10 = 21626.88. Multiplying by 1.001 gives
// 21648.51, and adding 20 gives 21668.51, which rounds to 21669. With the differential offset of
// -15 it is 21633.51, which rounds to 21634.
TEST_P(RawCountTest, KnownErrorsGiveKnownCountsInBothModes) {
  const CountCase& c = GetParam();
  UseRawBoard(KnownBoard(), c.volts);
  ASSERT_EQ(Configure(0, c.range, false), 0u);
  EXPECT_EQ(Scan(), c.singleEnded);
  // Only the mode bit changes, so the two counts always differ by 35, the gap between the offsets
  // 20 and -15.
  ASSERT_EQ(Configure(0, c.range, true), 0u);
  EXPECT_EQ(Scan(), c.differential);
}

// Ideal counts: volts x 65536 / span, + 32768 in the bipolar (odd) ranges.
INSTANTIATE_TEST_SUITE_P(AllRanges, RawCountTest,
                         testing::Values(CountCase{0, 3.3, 21669, 21634},    // 21626.88
                                         CountCase{1, -7.25, 9040, 9005},    // 9011.2
                                         CountCase{2, 4.1, 53813, 53778},    // 53739.52
                                         CountCase{3, 2.2, 47253, 47218},    // 47185.92
                                         CountCase{4, 0.75, 24621, 24586},   // 24576
                                         CountCase{5, -1.6, 6580, 6545},     // 6553.6
                                         CountCase{6, 0.123, 8089, 8054},    // 8060.928
                                         CountCase{7, 0.9, 62341, 62306}));  // 62259.2

struct ClampCase {
  int range;
  double volts;
  std::uint16_t count;
};

void PrintTo(const ClampCase& c, std::ostream* os) {
  *os << "range " << c.range << ", " << c.volts << " V";
}

class ClampTest : public testing::TestWithParam<ClampCase> {};

// In range 0, 12 V is 12 x 6553.6 = 78643.2 counts, past 65535, so the count is 65535. In range 7,
// -1.05 V is -1.05 x 32768 + 32768 = -1638.4, so the count is 0.
TEST_P(ClampTest, CountsBeyondTheRangeSaturate) {
  UseRawBoard(KnownBoard(), GetParam().volts);
  ASSERT_EQ(Configure(0, GetParam().range, false), 0u);
  EXPECT_EQ(Scan(), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Ends, ClampTest,
                         testing::Values(ClampCase{0, 12.0, 65535}, ClampCase{0, -1.0, 0},
                                         ClampCase{1, 10.0, 65535}, ClampCase{1, -10.5, 0},
                                         ClampCase{6, 1.0, 65535}, ClampCase{7, -1.05, 0}));

TEST(SimulatedBoardTest, UntilConfiguredItCountsRange0SingleEnded) {
  UseRawBoard(KnownBoard(), 3.3);
  // No Configure call is made, yet the count matches the range 0 single-ended case.
  EXPECT_EQ(Scan(), 21669);
}

TEST(SimulatedBoardTest, PerRangeOverridesReplaceTheBoardsErrorsInThatRangeOnly) {
  korvex_sim::BoardConfig board = KnownBoard();
  // The overrides replace the gain of 0.001 and both offsets in range 3, so the differential mode
  // uses 100 too, not -15.
  board.gainErrorByRange[3] = -0.002;
  board.offsetErrorByRange[3] = 100.0;
  UseRawBoard(board, 2.2);

  // 47185.92 x 0.998 + 100 = 47191.548, in both modes.
  ASSERT_EQ(Configure(0, 3, false), 0u);
  EXPECT_EQ(Scan(), 47192);
  ASSERT_EQ(Configure(0, 3, true), 0u);
  EXPECT_EQ(Scan(), 47192);
  // Range 0 keeps the board's own errors.
  korvex_sim::SetInputVolts(3.3);
  ASSERT_EQ(Configure(0, 0, false), 0u);
  // The count is the same as in the range 0 case, so the range 3 override did not spread to other
  // ranges.
  EXPECT_EQ(Scan(), 21669);
}

TEST(SimulatedBoardTest, TheFactoryCalibrationUndoesTheBoardsErrors) {
  korvex_sim::BoardConfig board = KnownBoard();
  board.gainError = 0.01;
  board.offsetError = 300.0;
  // No identity is loaded here, so scans go through the board's factory calibration.
  korvex_sim::SetBench(BenchWith(0, board));
  korvex_sim::SetInputVolts(5.0);
  ASSERT_EQ(Configure(0, 1, false), 0u);

  // 5 V in +-10 V is count 49152; raw 49152 x 1.01 + 300 = 49943.52.
  ASSERT_EQ(korvex_sim::LoadedCalibration(0), "factory");
  // The factory correction comes within one count of 49152, not exactly to it.
  EXPECT_NEAR(Scan(), 49152, 1);
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  // With the identity, the raw 49943.52 rounds to 49944.
  EXPECT_EQ(Scan(), 49944);
}

TEST(SimulatedBoardTest, AStuckBoardReturnsItsCountWhateverTheInput) {
  korvex_sim::BoardConfig board = KnownBoard();
  board.stuckCount = 1234;
  UseRawBoard(board, 3.3);
  EXPECT_EQ(Scan(), 1234);
  korvex_sim::SetInputVolts(-5.0);
  // With stuckCount set, the count stays 1234 even though the input changes sign.
  EXPECT_EQ(Scan(), 1234);
}

std::vector<std::uint16_t> NoisyReadings(std::uint64_t seed, int n) {
  korvex_sim::BoardConfig board = KnownBoard();
  board.noise = 3.0;
  BenchConfig bench = BenchWith(0, board);
  // Each SetBench with the same seed restarts the same sequence of noise.
  bench.seed = seed;
  korvex_sim::SetBench(bench);
  korvex_sim::SetInputVolts(2.5);  // range 0: 16384 x 1.001 + 20 = 16420.384
  // EXPECT is used because a function that returns a value cannot hold an ASSERT.
  EXPECT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  std::vector<std::uint16_t> readings;
  for (int i = 0; i < n; ++i) readings.push_back(Scan());
  return readings;
}

TEST(SimulatedNoiseTest, TheSameSeedRepeatsTheReadings) {
  const std::vector<std::uint16_t> first = NoisyReadings(7, 50);
  EXPECT_EQ(NoisyReadings(7, 50), first);
  // A different seed gives a different sequence.
  EXPECT_NE(NoisyReadings(8, 50), first);
}

TEST(SimulatedNoiseTest, NoiseHasTheGivenSpreadAroundTheCount) {
  const std::vector<std::uint16_t> readings = NoisyReadings(1, 4000);
  double sum = 0;
  for (const std::uint16_t r : readings) sum += r;
  const double mean = sum / readings.size();
  double squares = 0;
  for (const std::uint16_t r : readings) squares += (r - mean) * (r - mean);
  // This is the sample deviation, with n - 1 as the divisor.
  const double deviation = std::sqrt(squares / (readings.size() - 1));

  // The standard error of the mean is about 3.01 / sqrt(4000), roughly 0.048, so the tolerance of
  // 0.3 is about six standard errors.
  EXPECT_NEAR(mean, 16420.384, 0.3);
  // Rounding to whole counts adds about 1/12 to the variance.
  EXPECT_NEAR(deviation, std::sqrt(9.0 + 1.0 / 12), 0.2);
}

TEST(SimulatedNoiseTest, EachBoardHasItsOwnNoise) {
  korvex_sim::BoardConfig board = KnownBoard();
  board.noise = 3.0;
  BenchConfig bench;
  bench.boards[0] = board;
  bench.boards[1] = board;
  // Both boards share one configuration and the bench's seed, and their scans alternate.
  korvex_sim::SetBench(bench);
  std::vector<std::uint16_t> first, second;
  for (int i = 0; i < 20; ++i) {
    first.push_back(Scan(0));
    second.push_back(Scan(1));
  }
  // The two sequences differ, so the boards do not share one stream of noise.
  EXPECT_NE(first, second);
}

}  // namespace
