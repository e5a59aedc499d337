#pragma once
// The walkthrough's accuracy as numbers and as a picture: the error of every swept point before
// and after calibration, in counts, against the applied volts.

#include <QImage>
#include <QSize>
#include <string>

#include "tools/walkthrough/walk_result.h"

namespace walkthrough {

// A header line, then one row per swept point: the applied volts, the raw and the calibrated
// reading, the count the volts should read as, both errors, and whether the raw reading was
// clipped.
std::string SweepCsv(const Result& result);

// Both errors against the volts, with the residue the method leaves at the offset point,
// r0 x (CalGain - 1), marked there: the offset point's raw count r0 scaled by the gain
// correction that was fitted through the gain point.
QImage AccuracyChart(const Options& options, const Result& result, QSize size);

}  // namespace walkthrough
