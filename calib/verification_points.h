#pragma once
// What a verification takes: the points of the range it checks the chain at, with the input
// suggested for each, and the readings averaged at each point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calib/ranges.h"

namespace calib {

// Across the span, clear of the ends where a chain clips and apart from the calibration
// points (2.5 % and 97.5 %), so that the table is checked where the two points did not fix it;
// the middle one is zero in a bipolar range.
inline constexpr double kDefaultPointPercents[] = {5, 25, 50, 75, 95};

struct VerificationPoint {
  double percentOfSpan = 0;
  double nominal = 0;          ///< volts: the input to apply
  std::string suggestedInput;  ///< as shown ("%.2f"), in the user's notation: "-9.00"
};

// Volts at a share of the span, counted from the bottom of range `index`: 5 % of ±10 V is -9 V.
double NominalVolts(int index, double percentOfSpan);

// The points at kDefaultPointPercents of range `index` (0 to 7).
std::vector<VerificationPoint> DefaultVerificationPoints(int index);

// The readings at one point, in counts.
struct ReadingStats {
  std::size_t n = 0;
  double mean = 0;
  std::optional<double> sd;  ///< the experimental standard deviation (n - 1); none for n < 2
  bool operator==(const ReadingStats&) const = default;
};

// None for no readings, or one that is not a finite number.
std::optional<ReadingStats> AverageReadings(std::span<const double> counts);
std::optional<ReadingStats> AverageReadings(std::span<const std::uint16_t> counts);

}  // namespace calib
