/*
 * Switches the run to another range, discarding both coefficients, which belonged to the old
 * range, and forms its target and instruction texts, targets first.
 */
#include "calib/calibration.h"

namespace calib {

void Calibration::SelectRange(int index) {
  if (index < 0 || index >= kRangeCount) return;
  range_ = RangeParamsFor(index);
  coefficients = Coefficients{};
  offsetTarget_ = OffsetTargetText(range_);
  gainTarget_ = GainTargetText(range_);
  offsetInstructions_ = OffsetInstructions(offsetTarget_);
  gainInstructions_ = GainInstructions(gainTarget_);
}

}  // namespace calib
