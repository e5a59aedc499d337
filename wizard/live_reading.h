#pragma once
// What a reading field shows for one answer of the board: the volts of the count corrected for
// the field's stage, with five decimals, or the board's error. Plain text, no widget: the page
// flow reads this text back as the observed value of a measurement point.

#include <string>

#include "calib/coefficients.h"
#include "calib/ranges.h"
#include "device/board.h"

namespace wizard {

// "Error " and the status when the board failed; otherwise the raw count through the stage's
// correction (Offset: raw, Gain: + CalOffset, Confirm: x CalGain + CalOffset) and the range's
// count-to-volt conversion, formatted with five decimals and no unit.
std::string ReadingText(const device::Reading& reading, calib::Stage stage,
                        const calib::Coefficients& c, const calib::RangeParams& range);

}  // namespace wizard
