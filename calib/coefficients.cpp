#include "calib/coefficients.h"

#include <cmath>
#include <limits>
#include <optional>

#include "calib/number_text.h"
#include "calib/x87_precision.h"

namespace calib {

namespace {

double SetOrNotSet(long double value) {
  const auto d = static_cast<double>(value);
  return std::isfinite(d) ? d : NotSet;
}

// Adding and removing 2^(p-1), p being the significand's width, rounds a value below it to an
// integer in the default rounding mode (ties to even) at the cost of two additions;
// nearbyintl would save and restore the floating-point environment on every call.
constexpr long double RoundingMagic() {
  long double m = 1.0L;
  for (int k = 1; k < std::numeric_limits<long double>::digits; ++k) m *= 2.0L;
  return m;
}
constexpr long double kRoundingMagic = RoundingMagic();

std::uint16_t RoundAndSaturate(long double x) {
  if (!(x > 0.0L)) return 0;  // negative, zero or NaN
  if (x >= 65535.0L) return 65535;
  const long double rounded = (x + kRoundingMagic) - kRoundingMagic;
  return static_cast<std::uint16_t>(rounded);
}

}  // namespace

double ComputeOffset(const RangeParams& range, std::string_view expectedText,
                     std::string_view observedText) {
  const ExtendedPrecision precision;
  const std::optional<long double> expected = ParseNumber(expectedText);
  const std::optional<long double> observed = ParseNumber(observedText);
  if (!expected || !observed) return NotSet;
  return SetOrNotSet((*expected - *observed) * range.CountsPerVolt);
}

double ComputeGain(const RangeParams& range, double calOffset, std::string_view expectedText,
                   std::string_view observedText) {
  const ExtendedPrecision precision;
  const std::optional<long double> expected = ParseNumber(expectedText);
  const std::optional<long double> observed = ParseNumber(observedText);
  if (!expected || !observed) return NotSet;
  // The base is a double: 32768 - CalOffset is rounded to double before the extended
  // arithmetic takes it up.
  const double base = range.Bipolar ? 32768.0 - calOffset : -calOffset;
  const long double divisor = *observed * range.CountsPerVolt + base;
  if (divisor == 0.0L) return NotSet;
  return SetOrNotSet((*expected * range.CountsPerVolt + base) / divisor);
}

double CorrectedCount(std::uint16_t raw, Stage stage, const Coefficients& c) {
  const ExtendedPrecision precision;
  const double count = raw;
  switch (stage) {
    case Stage::Offset:
      return count;
    case Stage::Gain:
      return count + c.CalOffset;
    case Stage::Confirm:
      return count * c.CalGain + c.CalOffset;
  }
  return count;
}

std::uint16_t CalibratedCount(std::uint32_t i, const Coefficients& c) {
  const ExtendedPrecision precision;
  const long double raw = static_cast<long double>(i & 0xFFFFu);
  return RoundAndSaturate(raw * c.CalGain + c.CalOffset);
}

void FormCalTable(const Coefficients& c, CalTable& table) {
  const ExtendedPrecision precision;
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) table[i] = CalibratedCount(i, c);
}

}  // namespace calib
