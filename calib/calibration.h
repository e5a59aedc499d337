#pragma once
// The run-wide calibration state: the selected range with its parameters and texts, and the
// two coefficients, which always belong to that one range.

#include <string>

#include "calib/coefficients.h"
#include "calib/ranges.h"

namespace calib {

class Calibration {
 public:
  // An index outside 0 to 7 (-1: nothing selected) changes nothing. Otherwise sets the range
  // parameters, makes both coefficients NotSet and forms the target and instruction texts.
  void SelectRange(int index);

  const RangeParams& Range() const { return range_; }
  const std::string& OffsetTarget() const { return offsetTarget_; }
  const std::string& GainTarget() const { return gainTarget_; }
  const std::string& OffsetInstructionsText() const { return offsetInstructions_; }
  const std::string& GainInstructionsText() const { return gainInstructions_; }

  // Set from the measured points by the page flow; both start NotSet.
  Coefficients coefficients;

 private:
  RangeParams range_;
  std::string offsetTarget_;
  std::string gainTarget_;
  std::string offsetInstructions_;
  std::string gainInstructions_;
};

}  // namespace calib
