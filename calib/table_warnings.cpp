/*
 * Turns a TableAnalysis into warnings, pushed in a fixed order: clipped low, clipped high, gain,
 * offset, not monotonic. The count of decreases comes from the table itself. The gain and offset
 * checks need a fitted line and add nothing when AnalyseTable found none.
 */
#include "calib/table_warnings.h"

#include <cmath>
#include <cstdio>

#include "calib/number_text.h"

namespace calib {
namespace {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string ClippedText(std::uint32_t count, int value, const char* input) {
  // The share is of the whole table: 63,811 of 65,536 entries give 97.4 %.
  const double percent = 100.0 * count / static_cast<double>(kCalTableSize);
  return FormatGrouped(count) + " of " + FormatGrouped(kCalTableSize) + " entries (" +
         Format("%.1f", percent) + " %) are at " + std::to_string(value) + ": was the " + input +
         " input applied?";
}

}  // namespace

std::vector<TableWarning> TableWarnings(const CalTable& table, const TableAnalysis& analysis) {
  std::vector<TableWarning> warnings;
  // With 65,536 entries the limit is 3,276.8, so 3,277 entries at one end are the fewest that
  // warn.
  const double limit = kClippedShareLimit * static_cast<double>(kCalTableSize);
  if (analysis.clippedLow > limit)
    warnings.push_back({"clippedLow", ClippedText(analysis.clippedLow, 0, "offset")});
  if (analysis.clippedHigh > limit)
    warnings.push_back({"clippedHigh", ClippedText(analysis.clippedHigh, 65535, "gain")});
  if (analysis.fit && (analysis.fit->gain < kGainLowLimit || analysis.fit->gain > kGainHighLimit))
    warnings.push_back({"gain", "The gain is " + Format("%.6g", analysis.fit->gain) + ", outside " +
                                    Format("%g", kGainLowLimit) + " to " +
                                    Format("%g", kGainHighLimit) +
                                    ": were the points typed for this range?"});
  // The "%+.1f" format prints the sign either way, so an offset of 3500 shows as +3500.0 counts.
  if (analysis.fit && std::fabs(analysis.fit->offset) > kOffsetLimitCounts)
    warnings.push_back({"offset", "The offset is " + Format("%+.1f", analysis.fit->offset) +
                                      " counts, beyond \u00B1" +
                                      FormatGrouped(static_cast<long long>(kOffsetLimitCounts)) +
                                      " counts (5 % of the scale): was the offset input applied?"});
  if (!analysis.monotonic) {
    std::uint32_t decreases = 0;
    // The analysis keeps only whether the table decreases, so the decreases are counted again
    // here; a count of one takes the singular sentence.
    for (std::size_t i = 1; i < kCalTableSize; ++i) decreases += table[i] < table[i - 1];
    warnings.push_back({"notMonotonic", FormatGrouped(decreases) +
                                            (decreases == 1 ? " entry is" : " entries are") +
                                            " below the one before: a table the wizard writes "
                                            "never decreases"});
  }
  return warnings;
}

}  // namespace calib
