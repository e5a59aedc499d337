/*
 * Judges one verification point: the mean count, turned to volts, minus the reference is the
 * error, and the uncertainty budget and the tolerance at the reference value then go to the
 * decision rule for the verdict.
 */
#include "calib/verification_result.h"

namespace calib {

PointError ErrorOf(const RangeParams& range, double meanCount, double referenceVolts) {
  const double volts = CountsToVolts(range, meanCount) - referenceVolts;
  // The full span of the 16-bit counts in volts; an error of 2 mV on a 20 V span is 0.01 %.
  const double span = range.VoltsPerCount * 65536.0;
  return {volts, volts * range.CountsPerVolt, 100.0 * volts / span};
}

PointResult JudgePoint(const PointInput& in) {
  PointResult r;
  r.nominal = in.nominal;
  r.reference = in.reference;
  r.reading = CountsToVolts(in.range, in.readings.mean);
  r.readings = in.readings;
  r.error = ErrorOf(in.range, in.readings.mean, in.reference);
  r.budget =
      PointBudget(in.range, in.reference, in.readings, in.referenceUncertainty, in.tableStep);
  r.tolerance = in.tolerance.Volts(in.range, in.reference);
  r.decision = Decide(in.rule, r.error.volts, r.budget.expanded, r.tolerance);
  return r;
}

}  // namespace calib
