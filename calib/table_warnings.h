#pragma once
// What looks wrong about a correction table, as a person checking a calibration file would
// point it out: each finding a code for programs and a sentence for people. The limits are
// named here once.

#include <cstdint>
#include <string>
#include <vector>

#include "calib/coefficients.h"
#include "calib/table_analysis.h"

namespace calib {

// More than this share of the entries at 0, or at 65535, is a point taken without its input.
inline constexpr double kClippedShareLimit = 0.05;
// A board's gain error is a few per mille; a fitted gain outside these went wrong.
inline constexpr double kGainLowLimit = 0.9;
inline constexpr double kGainHighLimit = 1.1;
// Likewise an offset beyond 5 % of the scale: 3,277 counts.
inline constexpr double kOffsetLimitCounts = 3277;

struct TableWarning {
  std::string code;  ///< clippedLow, clippedHigh, gain, offset, notMonotonic
  std::string
      text;  ///< "63,811 of 65,536 entries (97.4 %) are at 65535: was the gain input applied?"
};

// In the order of the codes above; none for a table that looks as the wizard writes them.
std::vector<TableWarning> TableWarnings(const CalTable& table, const TableAnalysis& analysis);

}  // namespace calib
