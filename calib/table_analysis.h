#pragma once
// What a correction table holds, as a person checking a calibration file asks it: is it the
// identity, does it ever decrease, which straight line it follows, where it is clipped, and how
// two tables differ.

#include <cstdint>
#include <optional>
#include <vector>

#include "calib/coefficients.h"

namespace calib {

// A run of consecutive raw counts, both ends included.
struct RawStretch {
  std::uint32_t first;
  std::uint32_t last;
};

// The straight line entry = raw x gain + offset fitted by least squares.
struct LineFit {
  double gain;
  double offset;
  double maxDeviation;  ///< counts: the largest distance of a fitted entry from the line
};

struct TableAnalysis {
  bool identity = false;   ///< entry i is i for every i
  bool monotonic = false;  ///< no entry is below the one before it
  /// Fitted to the unclipped entries (strictly between 0 and 65535); none when fewer than two
  /// distinct raw counts are unclipped, so that no line is determined.
  std::optional<LineFit> fit;
  std::uint32_t clippedLow = 0;           ///< entries equal to 0
  std::uint32_t clippedHigh = 0;          ///< entries equal to 65535
  std::vector<RawStretch> lowStretches;   ///< where the entries are 0, in raw order
  std::vector<RawStretch> highStretches;  ///< where the entries are 65535, in raw order
};

TableAnalysis AnalyseTable(const CalTable& table);

// Entry by entry, second minus first.
struct TableDifference {
  std::uint32_t max = 0;    ///< counts: the largest magnitude of a difference
  int signedMax = 0;        ///< that difference with its sign
  std::uint32_t atRaw = 0;  ///< the first raw count where it lies
  double mean = 0;          ///< counts: the mean magnitude of the differences
};

TableDifference CompareTables(const CalTable& first, const CalTable& second);

}  // namespace calib
