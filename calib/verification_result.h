#pragma once
// One verification point judged: the chain's mean reading against the reference value, its
// error, the uncertainty budget, the tolerance there and the verdict of the decision rule.

#include <optional>

#include "calib/decision_rule.h"
#include "calib/ranges.h"
#include "calib/reference_uncertainty.h"
#include "calib/tolerance.h"
#include "calib/uncertainty_budget.h"
#include "calib/verification_points.h"

namespace calib {

struct PointInput {
  RangeParams range;
  double nominal = 0;     ///< volts: the input the point asked for
  double reference = 0;   ///< volts: what the reference standard gave, as typed
  ReadingStats readings;  ///< the chain's corrected counts
  /// None for a reference kept elsewhere, whose uncertainty the station does not know.
  std::optional<ReferenceUncertainty> referenceUncertainty;
  std::optional<int> tableStep;  ///< counts: TableStepAt; none when the table is not known
  Tolerance tolerance;
  DecisionRule rule = kDefaultDecisionRule;
};

// Reading minus reference.
struct PointError {
  double volts = 0;
  double counts = 0;
  double percentSpan = 0;
  bool operator==(const PointError&) const = default;
};

struct PointResult {
  double nominal = 0;     ///< volts
  double reference = 0;   ///< volts
  double reading = 0;     ///< volts: the mean reading
  ReadingStats readings;  ///< counts
  PointError error;
  UncertaintyBudget budget;
  double tolerance = 0;  ///< volts, at the reference value
  Decision decision;
};

PointResult JudgePoint(const PointInput& input);

// The error of a mean reading (counts) against a reference value (volts).
PointError ErrorOf(const RangeParams& range, double meanCount, double referenceVolts);

}  // namespace calib
