#pragma once
// What looks wrong about the two measurement points as they were taken, judged from what the
// wizard holds when their pages are left: the raw count behind the reading shown, the value
// typed, the range, the suggested input and the readings shown on the page. Each finding a code
// for programs, the point it is about and a sentence that names the values. The limits are named
// here once, each with its reason.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calib/ranges.h"

namespace calib {

// Typed and read more than 2 % of the span apart (1,311 counts). A sound board, with a gain
// error of up to 1 % and an offset error of up to 400 counts, is at most about 420 counts off at
// the offset point and 630 at the gain point (the offset point's correction included); a digit
// slipped on the default board (9.05 typed where the Gain page reads 9.57593 V) is 1,723 off.
inline constexpr double kFarFromReadingShare = 0.02;
// Reversed leads: typed and read of opposite signs, both beyond 10 % of the half span, so that
// a point taken near zero volts, where noise alone may flip the sign, draws nothing.
inline constexpr double kReversedShareOfHalfSpan = 0.10;
// Two typed values less than half the span apart leave the gain poorly determined: the
// suggested points lie 95 % of the span apart.
inline constexpr double kPointsApartShare = 0.5;
// A steady input read 20 times (2 s at 10 Hz) with noise of 3 counts has a sample standard
// deviation above 5.5 counts about once in a million runs; with noise of 12 counts it stays at or
// below 5.5 about once in ten thousand (the chi-square distribution with 19 degrees of freedom).
// With 10 readings the same limit errs about once in 2,500 and once in 140 runs. Fewer than 10
// readings say too little of the noise to judge it.
inline constexpr double kUnsteadySdCounts = 5.5;
inline constexpr int kUnsteadyMinReadings = 10;
// The reading page keeps this many of its last readings.
inline constexpr int kReadingsKept = 20;
// Decimal texts are not exact in binary: a difference a hair beyond a limit in binary is at
// the limit in decimal, which no limit counts as beyond.
inline constexpr double kLimitSlackCounts = 1e-6;

// The raw counts of the readings shown on a measurement page, summed up.
struct ReadingStats {
  int n = 0;
  double mean = 0;
  double sd = 0;  ///< of the sample (n - 1); 0 for one reading
  std::uint16_t min = 0;
  std::uint16_t max = 0;
};

// Nothing for no counts.
std::optional<ReadingStats> SummariseReadings(std::span<const std::uint16_t> counts);

// A measurement point as its page was left.
struct PointTaken {
  std::string typed;  ///< the expected field's text
  std::string shown;  ///< the reading field's text: volts, or the board's error
  /// The raw count behind the reading shown; none when it showed the board's error.
  std::optional<std::uint16_t> raw;
  bool typedByUser = false;  ///< the expected field was edited while its page was shown
  std::optional<ReadingStats> readings;
  std::string target;  ///< the suggested input, as the page shows it ("-9.50")
};

struct PointWarning {
  std::string code;   ///< clipped, outsideRange, farFromReading, untyped, reversed, ...
  std::string point;  ///< "offset", "gain" or "both"
  std::string text;   ///< a sentence naming the values
};

// The offset point's warnings, then the gain point's, then those of both; each point's in the
// order clipped, outsideRange, farFromReading, untyped, reversed, unsteady. A point whose
// reading failed draws none of those that need the reading.
std::vector<PointWarning> PointWarnings(const RangeParams& range, const PointTaken& offset,
                                        const PointTaken& gain);

// One line for the Confirm page: "2 warnings: gain reading clipped; gain typed far from the
// reading"; empty for none.
std::string PointWarningsSummary(const std::vector<PointWarning>& warnings);

}  // namespace calib
