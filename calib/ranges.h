#pragma once
// The eight input ranges, the range parameters every count/volt conversion uses, and the
// suggested offset and gain input voltages for the chosen range.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace calib {

inline constexpr int kRangeCount = 8;

struct RangeEntry {
  std::string_view caption;  ///< an item of the range list, UTF-8 ("\u00B1" is plus-minus)
};

// In list order; the span and polarity follow from the index bits (RangeSpan).
extern const std::array<RangeEntry, kRangeCount> kRanges;

// Full width of range `index` in volts: 10, doubled when bit 0 (bipolar) is set, then
// integer-divided by 2 for bit 1 and by 5 for bit 2.
int RangeSpan(int index);

struct RangeParams {
  double VoltsPerCount = 0.0;  ///< volts per count: span / 65536
  double CountsPerVolt = 0.0;  ///< counts per volt: 65536 / span
  bool Bipolar = false;        ///< count 32768 is zero volts
};

RangeParams RangeParamsFor(int index);

// c x VoltsPerCount, taken from count 32768 in a bipolar range.
double CountsToVolts(const RangeParams& range, double c);

// Byte 0 of the board's configuration block: the range index in bits 0 to 2, bit 3 for
// differential input. An index outside 0 to 7 (nothing selected) is taken as 0.
std::uint8_t RangeCode(int index, bool differential);

// The suggested input voltages, as shown ("%.2f"): about 2.5 % and 97.5 % of full scale.
std::string OffsetTargetText(const RangeParams& range);
std::string GainTargetText(const RangeParams& range);

std::string OffsetInstructions(std::string_view offsetTarget);
std::string GainInstructions(std::string_view gainTarget);

}  // namespace calib
