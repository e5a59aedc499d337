// The default tolerance against what the two-point method leaves: a sound board calibrated
// with the project's own arithmetic passes its as left at every default point of every range,
// guarded by its uncertainty, and a board that has drifted since its calibration fails.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calib/calibration.h"
#include "calib/number_text.h"
#include "calib/verification_result.h"

namespace calib {
namespace {

// A board as the simulated bench makes it: raw = ideal x (1 + gain error) + offset error,
// rounded and held to the scale.
struct Board {
  double gainError;
  double offsetError;  // counts
};

double IdealCount(const RangeParams& range, double volts) {
  return volts * range.CountsPerVolt + (range.Bipolar ? 32768.0 : 0.0);
}

double RawCount(const Board& board, const RangeParams& range, double volts) {
  const double count =
      std::round(IdealCount(range, volts) * (1 + board.gainError) + board.offsetError);
  return std::fmin(std::fmax(count, 0.0), 65535.0);
}

bool Clipped(double raw) {
  return raw == 0 || raw == 65535;
}

// The wizard's two points: the suggested input applied and typed, the reading field's text
// taken as observed (raw, then raw + CalOffset, in volts with five decimals).
struct Calibrated {
  Coefficients coefficients;
  std::unique_ptr<CalTable> table = std::make_unique<CalTable>();
  double r0 = 0;  // the offset point's raw count
  bool clipped = false;
};

Calibrated Calibrate(const Board& board, int index) {
  Calibration c;
  c.SelectRange(index);
  const RangeParams& range = c.Range();
  Calibrated out;
  out.r0 = RawCount(board, range, std::stod(c.OffsetTarget()));
  const double offset =
      ComputeOffset(range, c.OffsetTarget(), FormatFixed(CountsToVolts(range, out.r0), 5));
  const double rawGain = RawCount(board, range, std::stod(c.GainTarget()));
  const double gain = ComputeGain(range, offset, c.GainTarget(),
                                  FormatFixed(CountsToVolts(range, rawGain + offset), 5));
  out.coefficients = {offset, gain};
  out.clipped = Clipped(out.r0) || Clipped(rawGain);
  FormCalTable(out.coefficients, *out.table);
  return out;
}

// A verification at the default points with the calibrator's own value as the reference, 20
// readings with the bench's default noise of 0.7 counts, and the reference of a typical
// calibrator's certificate.
std::vector<PointResult> Verify(const Board& board, int index, const CalTable& table) {
  const RangeParams range = RangeParamsFor(index);
  std::vector<PointResult> results;
  for (const VerificationPoint& p : DefaultVerificationPoints(index)) {
    PointInput in;
    in.range = range;
    in.nominal = p.nominal;
    in.reference = p.nominal;
    const double reading = table[static_cast<std::size_t>(RawCount(board, range, p.nominal))];
    in.readings = {20, reading, 0.7};
    in.referenceUncertainty = *ParseReferenceUncertainty("0.002 % of reading + 20 uV, k=2").value;
    in.tableStep = TableStepAt(table, reading);
    in.tolerance = DefaultTolerance();
    in.rule = DecisionRule::Guarded;
    results.push_back(JudgePoint(in));
  }
  return results;
}

std::vector<Verdict> Verdicts(const std::vector<PointResult>& results) {
  std::vector<Verdict> verdicts;
  for (const PointResult& r : results) verdicts.push_back(r.decision.verdict);
  return verdicts;
}

TEST(DefaultTolerance, TheSweepsResidueAtTheOffsetEndOfAStrongBoard) {
  // The walkthrough's board in ±10 V with a gain error of 2 %: the offset point (-9.50 V)
  // reads raw 1551, and the fitted gain leaves 1551 x (CalGain - 1) = -29.70 counts there.
  // The sweep's second point of 33, -10 V + 65,535 counts / 32, should read 2047.97 counts;
  // it reads 2019 through the table: -28.97 counts, within the default's 45.9 counts and
  // 0.02 % of 9.375 V.
  const Board board{0.02, -120};
  const Calibrated cal = Calibrate(board, 1);
  const RangeParams range = RangeParamsFor(1);
  EXPECT_EQ(cal.r0, 1551);
  EXPECT_NEAR(cal.r0 * (cal.coefficients.CalGain - 1), -29.70, 0.005);
  const double volts =
      CountsToVolts(range, 0) + (CountsToVolts(range, 65535) - CountsToVolts(range, 0)) / 32;
  const double read = (*cal.table)[static_cast<std::size_t>(RawCount(board, range, volts))];
  const double error = read - IdealCount(range, volts);
  EXPECT_NEAR(error, -28.97, 0.005);
  EXPECT_LT(std::fabs(error) * range.VoltsPerCount, DefaultTolerance().Volts(range, volts));
}

TEST(DefaultTolerance, PassesTheAsLeftOfEverySoundBoard) {
  // Gain errors to ±2 %, offsets to ±300 counts (the bench's default board has 38), in every
  // range: a board whose calibration point reads at the end of the scale is not a sound
  // calibration and is left out (a 2 % board with an offset of +300 counts in 0-5 V, whose gain
  // point at 4.88 V then reads 65535).
  int judged = 0;
  for (int index = 0; index < kRangeCount; ++index) {
    for (double gainError : {-0.02, -0.01, 0.0, 0.004, 0.01, 0.02}) {
      for (double offsetError : {-300.0, -120.0, 0.0, 38.0, 120.0, 300.0}) {
        const Board board{gainError, offsetError};
        const Calibrated cal = Calibrate(board, index);
        if (cal.clipped) continue;
        ++judged;
        for (const PointResult& r : Verify(board, index, *cal.table)) {
          EXPECT_EQ(r.decision.verdict, Verdict::Pass)
              << "range " << index << ", gain error " << gainError << ", offset " << offsetError
              << " counts, at " << r.nominal << " V: error " << r.error.counts << " counts, U "
              << *r.budget.expanded * RangeParamsFor(index).CountsPerVolt << " counts, tolerance "
              << r.tolerance * RangeParamsFor(index).CountsPerVolt << " counts";
        }
      }
    }
  }
  // The clipped boards are the exception, not what the test skips over.
  EXPECT_GT(judged, kRangeCount * 6 * 6 - 4);
}

TEST(DefaultTolerance, FailsABoardThatDriftedSinceItsCalibration) {
  // Calibrated with a gain error of 0.4 %, now at 2 %: about 1.6 % of reading off, 1,000
  // counts at the top of the range. As found fails; calibrated again, as left passes.
  const Board before{0.004, -120};
  const Board after{0.02, -120};
  for (int index = 0; index < kRangeCount; ++index) {
    const Calibrated old = Calibrate(before, index);
    const std::vector<Verdict> asFound = Verdicts(Verify(after, index, *old.table));
    EXPECT_EQ(OverallVerdict(asFound), Verdict::Fail) << "range " << index;
    const Calibrated fresh = Calibrate(after, index);
    if (fresh.clipped) continue;
    const std::vector<Verdict> asLeft = Verdicts(Verify(after, index, *fresh.table));
    EXPECT_EQ(OverallVerdict(asLeft), Verdict::Pass) << "range " << index;
  }
}

}  // namespace
}  // namespace calib
