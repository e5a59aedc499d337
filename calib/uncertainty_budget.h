#pragma once
// The uncertainty of one verification point, in volts, term by term as the GUM adds them up:
// the reference standard, the resolution of the chain at the reading (ILAC-P14 asks it of the
// item calibrated) and the repeatability of the readings averaged, uncorrelated and each with
// a sensitivity of 1.

#include <optional>

#include "calib/coefficients.h"
#include "calib/ranges.h"
#include "calib/reference_uncertainty.h"
#include "calib/verification_points.h"

namespace calib {

// The coverage factor of a point's expanded uncertainty: k = 2, about 95 % for a normal
// distribution (GUM 6.3.3).
inline constexpr double kCoverageFactor = 2.0;

struct UncertaintyBudget {
  /// Volts: the reference's expanded uncertainty at the reference value divided by its k
  /// (GUM 4.3.3). None when the reference states no uncertainty.
  std::optional<double> reference;
  /// Volts: the step of the table at the reading, a rectangular distribution of that full
  /// width, step / √12 (GUM 4.3.7 and F.2.2.1; ILAC-P14's resolution of the item). None when
  /// the table is not known.
  std::optional<double> resolution;
  /// Volts: the experimental standard deviation of the mean, sd / √n (GUM 4.2.3). None for a
  /// single reading.
  std::optional<double> repeatability;
  /// Volts: the root sum of the squares of the three (GUM 5.1.2); none unless all are known.
  std::optional<double> combined;
  /// Volts: U = k x combined (GUM 6.2.1); "not evaluated" when combined is none.
  std::optional<double> expanded;
  double k = kCoverageFactor;
  bool operator==(const UncertaintyBudget&) const = default;
};

// The step of the table at a corrected count (the mean reading, rounded): the widest gap
// between it and the neighbouring counts the table gives, 1 where the table gives every count
// and 2 where it skips one; for a count the table never gives, the gap it lies in. None when
// the table gives no count on either side. Reads the whole table.
std::optional<int> TableStepAt(const CalTable& table, double count);

// `reference` is none for a reference that states no uncertainty, `tableStep` (counts) none
// for a table that is not known.
UncertaintyBudget PointBudget(const RangeParams& range, double referenceVolts,
                              const ReadingStats& readings,
                              const std::optional<ReferenceUncertainty>& reference,
                              std::optional<int> tableStep);

}  // namespace calib
