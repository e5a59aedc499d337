/*
 * Derives every range fact from the three index bits. RangeSpan gives the width, and
 * RangeParamsFor turns it into the per-count scale and polarity that the conversions and the
 * suggested inputs use. RangeCode packs the index for the board. The target texts place fixed
 * counts on the scale and show them with two decimals.
 */
#include "calib/ranges.h"

#include <string>

#include "calib/number_text.h"

namespace calib {

const std::array<RangeEntry, kRangeCount> kRanges = {{
    {"0-10 Volts"},
    {"\u00B110 Volts"},
    {"0-5 Volts"},
    {"\u00B15 Volts"},
    {"0-2 Volts"},
    {"\u00B12 Volts"},
    {"0-1 Volt"},
    {"\u00B11 Volt"},
}};

// Index 5 (±2 V) sets bits 0 and 2, giving 20 / 5 = 4. Index 6 (0-1 V) sets bits 1 and 2, giving
// 10 / 2 / 5 = 1. Every division here comes out exact.
int RangeSpan(int index) {
  int span = 10;
  if (index & 1) span = 20;
  if (index & 2) span /= 2;
  if (index & 4) span /= 5;
  return span;
}

RangeParams RangeParamsFor(int index) {
  const double span = RangeSpan(index);
  // The values follow the field order VoltsPerCount, CountsPerVolt, Bipolar. For a 20 V span that
  // is about 0.000305 V per count and 3276.8 counts per volt.
  return {span / 65536.0, 65536.0 / span, (index & 1) != 0};
}

double CountsToVolts(const RangeParams& range, double c) {
  return range.Bipolar ? (c - 32768.0) * range.VoltsPerCount : c * range.VoltsPerCount;
}

std::uint8_t RangeCode(int index, bool differential) {
  if (index < 0 || index >= kRangeCount) index = 0;
  return static_cast<std::uint8_t>(index | (differential ? 0x08 : 0x00));
}

namespace {

// 2.5 % and 97.5 % of the 65536 counts.
constexpr double kOffsetTargetCount = 1638.4;
constexpr double kGainTargetCount = 63897.6;

std::string TargetText(const RangeParams& range, double count) {
  // For ±10 V: 1638.4 - 32768 = -31129.6 counts × 20/65536 = -9.5 V, shown "-9.50", and the gain
  // count gives "9.50". For 0-10 V the targets are "0.25" and "9.75".
  if (range.Bipolar) count -= 32768.0;
  const double volts = count * range.VoltsPerCount;
  return FormatFixed(volts, 2);
}

}  // namespace

std::string OffsetTargetText(const RangeParams& range) {
  return TargetText(range, kOffsetTargetCount);
}

std::string GainTargetText(const RangeParams& range) {
  return TargetText(range, kGainTargetCount);
}

std::string OffsetInstructions(std::string_view offsetTarget) {
  return "OFFSET: Apply a value to your sensor, which should result in a near-minimum scale (~" +
         std::string(offsetTarget) + " volt) reading on Channel 0 Input.";
}

std::string GainInstructions(std::string_view gainTarget) {
  return "GAIN: Apply a value to your sensor, which should result in a near-full scale (~" +
         std::string(gainTarget) + " volt) reading on Channel 0 Input.";
}

}  // namespace calib
