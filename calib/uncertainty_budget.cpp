/*
 * Builds one point's budget from the range, the reading statistics, the reference's uncertainty
 * and the table's step. TableStepAt finds that step by marking every count the table outputs. A
 * part that cannot be evaluated stays empty, and combined and expanded are set only when all three
 * parts are.
 */
#include "calib/uncertainty_budget.h"

#include <bitset>
#include <cmath>
#include <memory>

namespace calib {

std::optional<int> TableStepAt(const CalTable& table, double count) {
  if (!std::isfinite(count)) return std::nullopt;
  // The count is clamped to 0–65535 and rounded half away from zero, so 100.5 looks at 101 and -3
  // looks at 0.
  const int at = static_cast<int>(std::lround(std::fmin(std::fmax(count, 0.0), 65535.0)));
  auto given = std::make_unique<std::bitset<kCalTableSize>>();
  for (std::uint16_t entry : table) given->set(entry);
  int below = at - 1;
  while (below >= 0 && !given->test(static_cast<std::size_t>(below))) --below;
  int above = at + 1;
  while (above < static_cast<int>(kCalTableSize) && !given->test(static_cast<std::size_t>(above)))
    ++above;
  const bool hasBelow = below >= 0;
  const bool hasAbove = above < static_cast<int>(kCalTableSize);
  // A count the table never gives lies in a gap: if the table gives 100 and 103, count 101 has
  // step 3.
  if (!given->test(static_cast<std::size_t>(at))) {
    if (hasBelow && hasAbove) return above - below;
    return std::nullopt;
  }
  if (!hasBelow && !hasAbove) return std::nullopt;
  // A given count takes its wider side: if the table gives 99, 100 and 102, count 100 has step
  // max(1, 2) = 2.
  return std::max(hasBelow ? at - below : 0, hasAbove ? above - at : 0);
}

UncertaintyBudget PointBudget(const RangeParams& range, double referenceVolts,
                              const ReadingStats& readings,
                              const std::optional<ReferenceUncertainty>& reference,
                              std::optional<int> tableStep) {
  UncertaintyBudget b;
  if (reference) b.reference = reference->Standard(referenceVolts);
  // A step of 2 counts at 1 mV per count gives 2 mV / √12, about 0.577 mV.
  if (tableStep) b.resolution = *tableStep * range.VoltsPerCount / std::sqrt(12.0);
  if (readings.sd && readings.n > 0)
    b.repeatability =
        *readings.sd * range.VoltsPerCount / std::sqrt(static_cast<double>(readings.n));
  if (b.reference && b.resolution && b.repeatability) {
    b.combined = std::sqrt(*b.reference * *b.reference + *b.resolution * *b.resolution +
                           *b.repeatability * *b.repeatability);
    b.expanded = b.k * *b.combined;
  }
  return b;
}

}  // namespace calib
