#include "calib/verification_points.h"

#include <cmath>

#include "calib/number_text.h"

namespace calib {

double NominalVolts(int index, double percentOfSpan) {
  const double span = RangeSpan(index);
  const double bottom = RangeParamsFor(index).Bipolar ? -span / 2 : 0.0;
  return bottom + span * percentOfSpan / 100.0;
}

std::vector<VerificationPoint> DefaultVerificationPoints(int index) {
  std::vector<VerificationPoint> points;
  for (double percent : kDefaultPointPercents) {
    const double nominal = NominalVolts(index, percent);
    points.push_back({percent, nominal, FormatFixed(nominal, 2)});
  }
  return points;
}

std::optional<ReadingStats> AverageReadings(std::span<const double> counts) {
  if (counts.empty()) return std::nullopt;
  // Two passes: the deviations from the mean, not the sum of squares, so that counts near
  // 65,535 with a spread of a fraction of a count lose nothing to cancellation.
  double sum = 0;
  for (double c : counts) {
    if (!std::isfinite(c)) return std::nullopt;
    sum += c;
  }
  const double n = static_cast<double>(counts.size());
  ReadingStats stats{counts.size(), sum / n, std::nullopt};
  if (counts.size() >= 2) {
    double squares = 0;
    for (double c : counts) squares += (c - stats.mean) * (c - stats.mean);
    stats.sd = std::sqrt(squares / (n - 1));
  }
  return stats;
}

std::optional<ReadingStats> AverageReadings(std::span<const std::uint16_t> counts) {
  const std::vector<double> asDoubles(counts.begin(), counts.end());
  return AverageReadings(std::span<const double>(asDoubles));
}

}  // namespace calib
